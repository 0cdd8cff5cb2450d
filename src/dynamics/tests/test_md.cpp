// Dynamics runs of a small molecule in a scratch directory: the snapshot
// schedule and numbering, the files and their layouts, the printed lines and
// energy conservation without the thermostat.
#include <algorithm>   // for find
#include <cmath>       // for sqrt, abs
#include <filesystem>  // for exists, create_directory
#include <optional>    // for optional
#include <regex>       // for regex
#include <sstream>     // for ostringstream, istringstream
#include <stdexcept>   // for runtime_error
#include <string>      // for string
#include <vector>      // for vector

#include "common/error.hpp"
#include "common/ftn_format.hpp"
#include "common/threadteam.hpp"
#include "dynamics/md.hpp"
#include "ffenergy/forceteam.hpp"
#include "file_size_limit.hpp"
#include "testasserts.hpp"
#include "tiny_molecule.hpp"

namespace kevra {
namespace {

using test::ScratchDir;
using test::TinyMolecule;
namespace fs = std::filesystem;

TinyMolecule water() {
    TinyMolecule m({8, 1, 1});
    m.bond(1, 2, 1.81, 0.25, 4.0);
    m.bond(1, 3, 1.81, 0.25, 4.0);
    m.angle(1, 2, 3, 1.82, 0.1);
    return m;
}

const std::vector<double> c_waterXyz = {0.0, 0.1, 0.0, 1.45, -1.1, 0.05, -1.43, -1.05, -0.02};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        out.push_back(l);
    }
    return out;
}

/// The value of the average line that starts with `label`.
double average(const std::string& text, const std::string& label) {
    for (const std::string& l : lines_of(text)) {
        if (l.rfind(" " + label, 0) == 0) {
            return std::stod(l.substr(label.size() + 1));
        }
    }
    ADD_FAILURE() << "no line " << label;
    return 0.0;
}

struct MdRun {
    TinyMolecule mol = water();
    std::vector<double> xyz = c_waterXyz;
    std::vector<double> g = std::vector<double>(9);
    std::vector<double> velo = std::vector<double>(9);
    UniformSource rng;
    std::ostringstream out;

    MdRun() { mol.build(); }
    void md(const MdSettings& s, int& icount) {
        kevra::md(*mol.ff, xyz, g, velo, s, icount, rng, out);
    }
};

MdSettings settings(int nsteps, int ndump) {
    MdSettings s;
    s.temp = 300.0;
    s.nsteps = nsteps;
    s.snap = Snapshots::On;
    s.ndump = ndump;
    s.restart = Restart::No;
    s.thermo = Thermostat::On;
    s.ntraj = 0;
    s.dt = 1.0;
    return s;
}

TEST(Md, SnapshotScheduleAndNumbering) {
    struct Case {
        int nsteps, ndump, icount0;
        Snapshots snap;
        int written;  ///< floor((nsteps - 1) / (ndump + 1)) when on
    };
    const Case cases[] = {
        {10, 2, 0, Snapshots::On, 3},  {9, 3, 0, Snapshots::On, 2}, {5, 0, 96, Snapshots::On, 4},
        {1, 0, 0, Snapshots::On, 0},   {4, 3, 0, Snapshots::On, 0}, {10, 2, 5, Snapshots::Off, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.nsteps << " steps, ndump " << c.ndump);
        ScratchDir dir;
        MdRun r;
        MdSettings s = settings(c.nsteps, c.ndump);
        s.snap = c.snap;
        int icount = c.icount0;
        r.md(s, icount);
        EXPECT_EQ(c.icount0 + c.written, icount);
        for (int k = 0; k <= c.icount0 + c.written + 1; ++k) {
            const bool want = k > c.icount0 && k <= c.icount0 + c.written;
            EXPECT_EQ(want, fs::exists("scoord." + std::to_string(k))) << k;
        }
    }
    // Runs in a row number their snapshots on through the counter.
    ScratchDir dir;
    MdRun r;
    int icount = 0;
    r.md(settings(7, 1), icount);
    MdSettings s = settings(7, 1);
    s.restart = Restart::Yes;
    r.md(s, icount);
    EXPECT_EQ(6, icount);
    EXPECT_TRUE(fs::exists("scoord.6"));
}

TEST(Md, ZeroStepsWritesHeaderAndZeroAverages) {
    ScratchDir dir;
    MdRun r;
    int icount = 0;
    r.md(settings(0, 10), icount);
    const std::vector<std::string> l = lines_of(r.out.str());
    ASSERT_EQ(15u, l.size()) << r.out.str();
    EXPECT_TRUE(l[0].find_first_not_of(' ') == std::string::npos);
    EXPECT_EQ(" computing dynamics ...", l[1]);
    EXPECT_EQ(" trajectories on zelta.trj or zelta.trj.<n>", l[2]);
    EXPECT_EQ(0u, l[3].rfind(" dt   =", 0));
    EXPECT_EQ(0u, l[4].rfind(" steps=", 0));
    EXPECT_EQ(0u, l[5].rfind(" Generating uniform velocity distribution, T=", 0));
    EXPECT_EQ(" constant Temp ?       T", l[6]);
    EXPECT_EQ(" restart       ?       F", l[7]);
    EXPECT_EQ(0u, l[8].rfind(" dumpstep : ", 0));
    EXPECT_EQ("    time (fs)         Epot      Ekin      T        Etot      ", l[9]);
    EXPECT_EQ(" average properties:", l[10]);
    for (const char* label : {"Epot            :", "Ekin            :", "Etot            :", "T               :"}) {
        EXPECT_EQ(0.0, average(r.out.str(), label)) << label;
    }
    EXPECT_TRUE(fs::exists("zelta.trj"));
    EXPECT_EQ("", test::read_file("zelta.trj"));
    // The printed starting temperature is that of the target.
    EXPECT_NEAR(300.0, std::stod(l[5].substr(l[5].find('=') + 1)), 1e-4);
}

TEST(Md, OneStepProgressFrameAndAverages) {
    ScratchDir dir;
    MdRun r;
    int icount = 0;
    MdSettings s = settings(1, 0);
    s.ntraj = 3;
    r.md(s, icount);
    const std::string text = r.out.str();
    const std::vector<std::string> l = lines_of(text);
    // Header, then the one progress line with step 0, time 0 and T 0.
    const auto h = std::find(l.begin(), l.end(), "    time (fs)         Epot      Ekin      T        Etot      ");
    ASSERT_NE(l.end(), h);
    const std::string& p = *(h + 1);
    ASSERT_EQ(58u, p.size()) << p;
    EXPECT_EQ("      0       0.", p.substr(0, 16));
    EXPECT_EQ("      0.", p.substr(38, 8));
    const double epot = std::stod(p.substr(16, 13));
    const double ekin = std::stod(p.substr(29, 9));
    EXPECT_NEAR(epot / 2.0, average(text, "Epot            :"), 1e-5);
    EXPECT_NEAR(ekin / 2.0, average(text, "Ekin            :"), 1e-4);
    EXPECT_EQ(0, icount);
    EXPECT_FALSE(fs::exists("zelta.trj"));

    // The frame: atom count, energy, one line per atom in Angstrom about the
    // centre of mass.
    const std::vector<std::string> f = lines_of(test::read_file("zelta.trj.3"));
    ASSERT_EQ(5u, f.size());
    EXPECT_EQ("            3", f[0]);
    EXPECT_NEAR(epot, std::stod(f[1]), 1e-5);
    // The energy line is the free-format line of the start structure's energy.
    std::vector<double> x0 = c_waterXyz, g0(9);
    double e0 = 0.0;
    r.mol.ff->energy_gradient(x0.data(), e0, g0.data());
    EXPECT_EQ(list_write({e0}), f[1] + "\n");
    const std::regex atom_line(R"( (O |H ) ([ -]{0,6}\d+\.\d{7}){3})");
    const double mass[3] = {15.9994, 1.0079, 1.0079};
    double centre[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::regex_match(f[2 + i], atom_line)) << f[2 + i];
        EXPECT_EQ(46u, f[2 + i].size());
        for (int k = 0; k < 3; ++k) {
            const double x = std::stod(f[2 + i].substr(4 + 14 * k, 14));
            centre[k] += mass[i] * x;
            EXPECT_NEAR(x, (r.xyz[3 * i + k] - (r.xyz[k] * mass[0] + r.xyz[3 + k] * mass[1] +
                                                  r.xyz[6 + k] * mass[2]) /
                                                     (mass[0] + mass[1] + mass[2])) *
                               0.52917726,
                        1e-6);
        }
    }
    for (double c : centre) {
        EXPECT_NEAR(0.0, c, 1e-5);
    }
}

TEST(Md, SnapshotLayoutAndWideCoordinates) {
    // The last step writes the snapshot, so the file holds the final positions.
    // Fields beyond -100 .. 1000 Bohr are widened, never run together.
    for (double shift : {0.0, -150.0, 1234.5, 2.5e6}) {
        SCOPED_TRACE(shift);
        ScratchDir dir;
        MdRun r;
        for (std::size_t k = 0; k < r.xyz.size(); k += 3) {
            r.xyz[k] += shift;
            r.xyz[k + 1] -= shift;
        }
        int icount = 0;
        r.md(settings(4, 2), icount);
        ASSERT_EQ(1, icount);
        const std::vector<std::string> f = lines_of(test::read_file("scoord.1"));
        ASSERT_EQ(5u, f.size());
        EXPECT_EQ("$coord", f[0]);
        EXPECT_EQ("$end", f[4]);
        const char* sym[3] = {"O ", "H ", "H "};
        for (int i = 0; i < 3; ++i) {
            const std::string& line = f[1 + i];
            EXPECT_EQ(std::string("     ") + sym[i], line.substr(line.size() - 7));
            if (shift == 0.0) {
                EXPECT_EQ(49u, line.size());  // (3F14.9,5X,A2) exactly
            }
            std::istringstream in(line);
            for (int k = 0; k < 3; ++k) {
                std::string field;
                in >> field;
                EXPECT_EQ(9u, field.size() - field.find('.') - 1) << field;
                EXPECT_NEAR(r.xyz[3 * i + k], std::stod(field), 6e-10) << line;
            }
        }
    }
}

TEST(Md, TrajectoryNames) {
    for (int ntraj : {-1, 0, 4, 12}) {
        ScratchDir dir;
        MdRun r;
        MdSettings s = settings(2, 10);
        s.ntraj = ntraj;
        int icount = 0;
        r.md(s, icount);
        const std::string name = ntraj <= 0 ? "zelta.trj" : "zelta.trj." + std::to_string(ntraj);
        EXPECT_TRUE(fs::exists(name)) << name;
        EXPECT_EQ(1u, std::distance(fs::directory_iterator("."), fs::directory_iterator()));
    }
}

TEST(Md, EnergyConservedWithoutThermostat) {
    ScratchDir dir;
    MdRun r;
    int icount = 0;
    MdSettings s = settings(0, 10);
    s.snap = Snapshots::Off;
    r.md(s, icount);  // fresh velocities only
    const std::vector<double> x0 = r.xyz;
    const std::vector<double> v0 = r.velo;
    s.dt = 0.05;
    s.restart = Restart::Yes;
    s.thermo = Thermostat::Off;
    // The total energy of the first step (its average over nsteps + 1 = 2).
    s.nsteps = 1;
    r.out.str("");
    r.md(s, icount);
    const double e0 = 2.0 * average(r.out.str(), "Etot            :");
    r.xyz = x0;
    r.velo = v0;

    const int nsteps = 2001;
    s.nsteps = nsteps;
    r.out.str("");
    r.md(s, icount);
    const std::string text = r.out.str();
    EXPECT_NE(std::string::npos,
              text.find("    time (fs)         Epot      Ekin      T        Etot       error \n"));
    // Two progress lines (steps 0 and 2000) with the error column.
    int progress = 0;
    for (const std::string& l : lines_of(text)) {
        if (l.size() == 68 && l[6] == '0') {
            ++progress;
            EXPECT_LT(std::abs(std::stod(l.substr(58))), 1e-4) << l;
        }
    }
    EXPECT_EQ(2, progress) << text;
    // The mean total energy of the steps (the averages divide by nsteps + 1)
    // stays at the start value; the potential and kinetic parts do move.
    const double mean_total = average(text, "Etot            :") * (nsteps + 1) / nsteps;
    const double mean_kin = average(text, "Ekin            :") * (nsteps + 1) / nsteps;
    // Leapfrog keeps the total to O(dt^2): at 0.05 fs the steps scatter by
    // about 2e-7 Hartree; 0.2 % of the kinetic energy leaves room for that and
    // none for a wrong integrator.
    EXPECT_NEAR(e0, mean_total, 2e-3 * mean_kin) << text;
    EXPECT_GT(mean_kin, 1e-4);
}

TEST(Md, ThermostatAtZeroKineticEnergyKeepsStill) {
    // At an exact stationary point with no motion the half-step temperature is 0.
    ScratchDir dir;
    TinyMolecule m({6, 8});
    m.bond(1, 2, 2.5, 0.3, 5.0);
    const ForceField& ff = m.build();
    std::vector<double> xyz = {0.0, 0.0, 0.0, 2.5, 0.0, 0.0};
    const std::vector<double> start = xyz;
    std::vector<double> g(6), velo(6, 0.0);
    UniformSource rng;
    std::ostringstream out;
    MdSettings s = settings(3, 10);
    s.temp = 0.0;
    int icount = 0;
    md(ff, xyz, g, velo, s, icount, rng, out);
    EXPECT_EQ(start, xyz);
    for (double v : velo) {
        EXPECT_EQ(0.0, v);
    }
}

TEST(Md, FailedWritesNameTheFile) {
    for (const std::string blocked : {"zelta.trj", "scoord.1"}) {
        ScratchDir dir;
        fs::create_directory(blocked);
        MdRun r;
        int icount = 0;
        try {
            r.md(settings(4, 2), icount);
            ADD_FAILURE() << "no error for " << blocked;
        } catch (const FileError& e) {
            EXPECT_EQ(blocked + ": cannot open for writing (it is a directory, not a regular file)",
                      e.what());
        }
        EXPECT_TRUE(fs::is_directory(blocked));
    }
}

TEST(Md, NonFiniteValuesStopTheRunBeforeTheyArePrintedOrWritten) {
    // An absurd force constant throws the atoms apart; the run stops at the
    // first value it would print or write that is no longer finite.
    const struct {
        int ndump;
        const char* message;
    } cases[] = {
        {1000, "molecular dynamics (zelta.trj), step 20: the potential energy is NaN"},
        {2, "scoord.1: snapshot not written: coordinate 1 of atom 1 is NaN"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        MdRun r;
        r.mol.data.bondpar[1] = 1e80;
        r.mol.build();
        int icount = 0;
        try {
            r.md(settings(100, c.ndump), icount);
            ADD_FAILURE() << c.message;
        } catch (const NumericError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        const std::string written = r.out.str() + test::read_file("zelta.trj") + test::read_file("scoord.1");
        EXPECT_EQ(written.find("NaN"), std::string::npos) << c.message;
        EXPECT_EQ(written.find("Inf"), std::string::npos) << c.message;
    }
}

TEST(Md, ThreadTeamRunShowsWhatTheSerialRunShows) {
    // With a team, each step's report is written while the next gradient is
    // computed; the lines, the files and an error that stops the run (from
    // a report: a NaN energy, a trajectory that cannot be written) must be
    // those of the serial run.  So must a run that goes back and forth
    // between the team and the serial path, as the run-time choice does.
    struct Case {
        const char* name;
        int nsteps, ndump;
        double bond_constant;
        bool full_trajectory;  ///< the disk full before the trajectory is complete
        const char* error;     ///< the serial run's error; empty: none
    };
    const Case cases[] = {
        {"normal run", 300, 40, 0.25, false, ""},
        {"NaN energy", 100, 1000, 1e80, false,
         "molecular dynamics (zelta.trj), step 20: the potential energy is NaN"},
        {"trajectory full", 3000, 5000, 0.25, true, "zelta.trj: cannot write (File too large)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Way {
            int threads;
            int alternate;  ///< 0: the timed choice
        };
        const Way ways[] = {{1, 0}, {3, 0}, {3, 1}, {3, 7}};
        std::string image[std::size(ways)];
        for (std::size_t w = 0; w < std::size(ways); ++w) {
            const int threads = ways[w].threads;
            PathChoice choice;
            choice.alternate = ways[w].alternate;
            ScratchDir dir;
            // The 150 frames of this run take far more than the 4 kB allowed.
            std::optional<test::FileSizeLimit> full;
            if (c.full_trajectory) {
                full.emplace(4096);
            }
            MdRun r;
            r.mol.data.bondpar[1] = c.bond_constant;
            r.mol.build();
            ThreadTeam team(threads);
            ForceTeam force_team(*r.mol.ff, team, choice);
            MdHooks hooks;
            hooks.team = threads > 1 ? &force_team : nullptr;
            int icount = 0;
            std::string error;
            try {
                kevra::md(*r.mol.ff, r.xyz, r.g, r.velo, settings(c.nsteps, c.ndump), icount, r.rng,
                          r.out, hooks);
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
            full.reset();
            const std::string way = std::to_string(threads) + " threads, alternating " +
                                    std::to_string(ways[w].alternate);
            EXPECT_EQ(c.error, error) << way;
            // A trajectory that could not be written is not left half-written.
            EXPECT_EQ(!c.full_trajectory, fs::exists("zelta.trj")) << way;
            std::string& shown = image[w];
            shown = r.out.str() + "\n--\n" + error;
            if (!c.full_trajectory) {
                shown += "\n--\n" + test::read_file("zelta.trj");
            }
            for (int k = 1; k <= icount; ++k) {
                shown += "\n--\n" + test::read_file("scoord." + std::to_string(k));
            }
        }
        for (std::size_t w = 1; w < std::size(ways); ++w) {
            EXPECT_EQ(image[0], image[w]) << ways[w].threads << " threads, alternating "
                                          << ways[w].alternate;
        }
    }
}

TEST(Md, RefusesElementWithoutMass) {
    ScratchDir dir;
    TinyMolecule m({6, 60});
    const ForceField& ff = m.build();
    std::vector<double> xyz(6), g(6), velo(6);
    UniformSource rng;
    std::ostringstream out;
    int icount = 0;
    EXPECT_THROW(md(ff, xyz, g, velo, settings(1, 0), icount, rng, out), UsageError);
    EXPECT_EQ("", out.str());
}

}  // namespace
}  // namespace kevra
