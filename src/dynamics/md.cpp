// Molecular dynamics run.
#include "dynamics/md.hpp"

#include <algorithm>  // for fill, copy
#include <array>    // for array
#include <cmath>    // for sqrt, isfinite
#include <cstddef>  // for size_t
#include <exception>  // for exception_ptr, current_exception, rethrow_exception
#include <optional>   // for optional
#include <string>   // for string, to_string
#include <vector>   // for vector

#include "common/error.hpp"         // for FileError, UsageError, InputError, NumericError, at_line
#include "common/ftn_format.hpp"    // for FtnFormat, list_write, fmt_f
#include "common/stopsignals.hpp"   // for StopSignalBlock
#include "common/workfile.hpp"      // for WorkFileStream, write_work_file
#include "dynamics/rmrottr.hpp"     // for rmrottr
#include "structio/elements.hpp"    // for asym
#include "structio/worknames.hpp"   // for getname1, c_trajectory, c_trajectoryStem

namespace kevra {
namespace {

/// Atomic masses (amu) of elements 1..107, entry z - 1; 0 where the table has none.
constexpr std::array<double, 107> c_ams = {
    1.0079,    4.0026,   6.94,     9.01218,  10.81,    12.011,   14.0067,  15.9994,  // 1-8
    18.9984,   20.179,   22.98977, 24.305,   26.98154, 28.0855,  30.97376, 32.06,    // 9-16
    35.453,    39.948,   39.0983,  40.08,    44.9559,  47.9,     50.9415,  51.996,   // 17-24
    54.938,    55.847,   58.9332,  58.71,    63.546,   65.38,    69.735,   72.59,    // 25-32
    74.9216,   78.96,    79.904,   83.8,     85.4678,  87.62,    88.9059,  91.22,    // 33-40
    92.9064,   95.94,    98.9062,  101.07,   102.9055, 106.4,    107.868,  112.41,   // 41-48
    114.82,    118.69,   121.75,   127.6,    126.9045, 131.3,    132.9054, 137.33,   // 49-56
    0.0,       0.0,      0.0,      0.0,      0.0,      0.0,      0.0,      0.0,      // 57-64
    0.0,       0.0,      0.0,      0.0,      0.0,      0.0,      0.0,                // 65-71
    178.49,    180.9479, 183.85,   186.207,  190.2,    192.22,   195.09,   196.9665, // 72-79
    200.59,    204.37,   207.2,    208.9804,                                         // 80-83
    0.0,       0.0,      0.0,      0.0,      0.0,      0.0,      0.0,      0.0,      // 84-91
    0.0,       0.0,      0.0,      0.0,      0.0,      0.0,      0.0,      0.0,      // 92-99
    0.0,       0.0,      0.0,      0.0,      0.0,      0.0,      0.0,      0.0,      // 100-107
};
static_assert(c_ams.size() == 107, "one mass per element number 1 to 107");

constexpr double c_fsToAtomicTime = 41.3413733365614;
/// Electron masses per amu, the single-precision value widened.
constexpr double c_emassPerAmu = double(1822.8885f);
/// Boltzmann constant (Hartree/K), the single-precision value widened.
constexpr double c_kB = double(3.1668153e-6f);
/// 1.5 kB as a double, the target kinetic energy per atom and kelvin.
constexpr double c_ekinPerAtomK = 4.750222956317884e-06;
constexpr double c_bohrPerAngstrom = 1.8897259492972167;
constexpr int c_progressEvery = 2000;
constexpr int c_frameEvery = 20;

/// One coordinate of a snapshot record: F14.9, widened until a blank
/// separates it from the field before (never run together, never asterisks).
void append_snapshot_field(std::string& line, double v) {
    std::string f = fmt_f(v, 14, 9);
    for (int w = 15; f.front() != ' ' && w <= 400; ++w) {
        f = fmt_f(v, w, 9);
    }
    line += f;
}

/// Stops the run rather than print or write a value that is not finite:
/// "molecular dynamics (zelta.trj.2), step 1460: the potential energy is NaN".
void require_finite_md(double v, const char* what, const std::string& trjname, int step) {
    if (!std::isfinite(v)) {
        throw NumericError("molecular dynamics (" + trjname + "), step " + std::to_string(step) + ": " +
                           what + " is " + std::string(nonfinite_text(v)));
    }
}

void write_snapshot(const std::string& name, std::span<const double> xyz,
                    const std::vector<std::string>& sym) {
    for (std::size_t k = 0; k < 3 * sym.size(); ++k) {
        if (!std::isfinite(xyz[k])) {
            throw NumericError(name + ": snapshot not written: coordinate " + std::to_string(k % 3 + 1) +
                               " of atom " + std::to_string(k / 3 + 1) + " is " +
                               std::string(nonfinite_text(xyz[k])));
        }
    }
    std::string text = "$coord\n";
    for (std::size_t i = 0; i < sym.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            append_snapshot_field(text, xyz[3 * i + k]);
        }
        text += "     ";
        text += sym[i];
        text += '\n';
    }
    text += "$end\n";
    write_work_file(name, text);
}

std::string trajectory_name(int ntraj) {
    return ntraj <= 0 ? std::string(c_trajectory) : c_trajectoryStem + std::to_string(ntraj);
}

}  // namespace

double md_mass(int z) { return z >= 1 && z <= 107 ? c_ams[z - 1] : 0.0; }

void require_md_masses(std::span<const int> at, const std::string& file, std::span<const long> lines) {
    for (std::size_t i = 0; i < at.size(); ++i) {
        if (md_mass(at[i]) == 0.0) {
            const std::string what = "atom " + std::to_string(i + 1) + " (element " + std::to_string(at[i]) +
                                     ") has no mass for the molecular dynamics";
            if (i < lines.size()) {
                throw InputError(at_line(file, lines[i], what));
            }
            throw UsageError(what);
        }
    }
}

void md(const ForceField& ff, std::span<double> xyz, std::span<double> g, std::span<double> velo,
        const MdSettings& s, int& icount, UniformSource& rng, std::ostream& out,
        const MdHooks& hooks) {
    const std::span<const int> at = ff.at();
    const int nat = ff.nat();
    const std::size_t n3 = 3 * static_cast<std::size_t>(nat);
    require_md_masses(at.first(static_cast<std::size_t>(nat)));
    const bool thermo = s.thermo == Thermostat::On;
    const bool snapshots = s.snap == Snapshots::On;

    out << list_write({});
    out << list_write({"computing dynamics ..."});
    out << list_write({"trajectories on zelta.trj or zelta.trj.<n>"});

    std::vector<double> mass(static_cast<std::size_t>(nat));
    std::vector<double> acc(n3), x0(n3), vscr(n3), vn(n3);
    std::vector<std::string> sym(static_cast<std::size_t>(nat));

    out << list_write({"dt   =", s.dt});
    out << list_write({"steps=", s.nsteps});

    double msum = 0.0;
    for (int i = 0; i < nat; ++i) {
        mass[i] = md_mass(at[i]) * c_emassPerAmu;
        msum += mass[i];
        sym[i] = asym(at[i]);
    }
    const double totmass = msum * double(1.660539e-27f) / 1822.8885498046875;
    const double ekin0 = c_ekinPerAtomK * s.temp * static_cast<double>(nat);

    if (s.restart == Restart::No) {
        std::fill(velo.begin(), velo.begin() + static_cast<std::ptrdiff_t>(n3), 0.0);
        mdinitu(velo.first(n3), mass, ekin0, rng, out);
    }
    out << list_write({"constant Temp ?      ", thermo});
    out << list_write({"restart       ?      ", s.restart == Restart::Yes});
    out << list_write({"dumpstep : ", c_frameEvery});

    const std::string trjname = trajectory_name(s.ntraj);
    WorkFileStream trj(trjname);

    if (thermo) {
        out << "    time (fs)         Epot      Ekin      T        Etot      \n";
    } else {
        out << "    time (fs)         Epot      Ekin      T        Etot       error \n";
    }

    const double tau = s.dt * c_fsToAtomicTime;
    const double dn3 = 3.0 * static_cast<double>(nat);
    double ekin = ekinet(velo.first(n3), mass);
    double epot = 0.0;
    // The gradient path: the caller's thread team, or the force field alone
    // (a team of one member evaluates serially and starts no thread).
    std::optional<ThreadTeam> solo;
    std::optional<ForceTeam> serial;
    if (hooks.team == nullptr) {
        serial.emplace(ff, solo.emplace(1));
    }
    ForceTeam& eval = hooks.team != nullptr ? *hooks.team : *serial;
    eval.energy_gradient(xyz.data(), epot, g.data());

    double etsum = epot + ekin;
    double epsum = 0.0;
    double eksum = 0.0;
    double tsum = 0.0;
    int nprog = c_progressEvery;
    int nframe = c_frameEvery;
    int nsnap = 0;

    static const FtnFormat progress_fmt("(I7,F9.0,F13.5,F9.4,F8.0,F12.5,4F10.4)");
    static const FtnFormat frame_fmt("(1X,A2,1X,3F14.7)");
    // The free-format line of one double, appended into the frame buffer.
    static const FtnFormat energy_fmt("(1X,G24.15E3)");
    const std::string nat_line = list_write({nat});
    std::string line;
    std::string frame;
    line.reserve(128);
    frame.reserve(64 * (static_cast<std::size_t>(nat) + 2));

    // What step p reports with its energies: the progress line, the frame of
    // the positions it reached (still in xyz), and the run's sums.
    auto report = [&](int p, double ep, double ek) {
        if (nprog > c_progressEvery - 1) {
            const double elapsed = static_cast<double>(p) * tau / c_fsToAtomicTime;
            const double tavg = tsum / static_cast<double>(p + 1);
            require_finite_md(ep, "the potential energy", trjname, p);
            require_finite_md(ek, "the kinetic energy", trjname, p);
            require_finite_md(tavg, "the mean temperature", trjname, p);
            line.clear();
            if (thermo) {
                const std::array<FtnValue, 6> v = {p, elapsed, ep, ek, tavg, ep + ek};
                progress_fmt.append(line, v);
            } else {
                const double err = etsum / static_cast<double>(p + 1) - ep - ek;
                require_finite_md(err, "the energy error", trjname, p);
                const std::array<FtnValue, 7> v = {p, elapsed, ep, ek, tavg, ep + ek, err};
                progress_fmt.append(line, v);
            }
            out << line;
            nprog = 0;
        }
        if (nframe > c_frameEvery - 1) {
            double cx = 0.0, cy = 0.0, cz = 0.0;
            for (int i = 0; i < nat; ++i) {
                cx += mass[i] * xyz[3 * i];
                cy += mass[i] * xyz[3 * i + 1];
                cz += mass[i] * xyz[3 * i + 2];
            }
            cx /= msum;
            cy /= msum;
            cz /= msum;
            // The centre of mass is finite exactly when every position is.
            require_finite_md(ep, "the potential energy", trjname, p);
            require_finite_md(cx + cy + cz, "the centre of mass", trjname, p);
            frame.clear();
            frame += nat_line;
            const std::array<FtnValue, 1> ev = {ep};
            energy_fmt.append(frame, ev);
            for (int i = 0; i < nat; ++i) {
                const std::array<FtnValue, 4> v = {sym[i], (xyz[3 * i] - cx) / c_bohrPerAngstrom,
                                                   (xyz[3 * i + 1] - cy) / c_bohrPerAngstrom,
                                                   (xyz[3 * i + 2] - cz) / c_bohrPerAngstrom};
                frame_fmt.append(frame, v);
            }
            trj.write(frame);
            nframe = 0;
        }

        ++nprog;
        ++nframe;
        ++nsnap;
        etsum += ep + ek;
        epsum += ep;
        eksum += ek;
        tsum += 2.0 * ek / dn3 / c_kB;
    };

    // A team adds up the energy of a step while the next step's gradient is
    // computed, so each step reports during the next evaluation (before
    // anything of that step happens), with the serial path alike; a team
    // lets this thread write the report meanwhile.  The positions it shows
    // are those being evaluated, which nothing changes until the gradient is
    // complete.  An error of the report stops the run once the evaluation
    // is over.
    bool pending = false;
    int pending_step = 0;
    double pending_ekin = 0.0;
    std::exception_ptr report_error;
    auto report_pending = [&]() noexcept {
        try {
            report(pending_step, eval.previous_energy(), pending_ekin);
        } catch (...) {
            report_error = std::current_exception();
        }
    };
    using ReportPending = decltype(report_pending);
    const ForceTeam::SideWork side{[](void* c) { (*static_cast<ReportPending*>(c))(); },
                                   &report_pending};
    for (int p = 0; p < s.nsteps; ++p) {
        eval.gradient(xyz.data(), g.data(), pending ? &side : nullptr);
        if (report_error) {
            std::rethrow_exception(report_error);
        }
        for (int i = 0; i < nat; ++i) {
            for (int k = 0; k < 3; ++k) {
                acc[3 * i + k] = -(g[3 * i + k] / mass[i]);
            }
        }
        std::copy(xyz.begin(), xyz.begin() + static_cast<std::ptrdiff_t>(n3), x0.begin());

        double lambda = 1.0;
        if (thermo) {
            for (std::size_t k = 0; k < n3; ++k) {
                vscr[k] = velo[k] + acc[k] * (tau * 0.5);
            }
            const double eh = ekinet(vscr, mass);
            // No motion and no force: the half-step temperature is 0 and the
            // Berendsen factor undefined; leave the velocities unscaled.
            if (eh != 0.0) {
                const double th = 2.0 * eh / dn3 / c_kB;
                lambda = std::sqrt((s.dt / 1000.0) * (s.temp / th - 1.0) + 1.0);
            }
        }
        for (std::size_t k = 0; k < n3; ++k) {
            vn[k] = thermo ? (velo[k] + acc[k] * tau) * lambda : velo[k] + acc[k] * tau;
            xyz[k] = x0[k] + vn[k] * tau;
            vscr[k] = (vn[k] + velo[k]) * 0.5;
        }
        ekin = ekinet(vscr, mass);
        std::copy(vn.begin(), vn.end(), velo.begin());
        if (thermo) {
            rmrottr(totmass, velo.first(n3), xyz.first(n3));
        }

        if (nsnap > s.ndump && snapshots) {
            ++icount;
            // A stop sees the file and what the caller notes of it together.
            const StopSignalBlock block;
            write_snapshot(getname1(icount), xyz.first(n3), sym);
            if (hooks.snapshot_written) {
                hooks.snapshot_written(icount);
            }
            nsnap = 0;
        }
        pending = true;
        pending_step = p;
        pending_ekin = ekin;
    }
    if (pending) {
        report(pending_step, eval.last_energy(), pending_ekin);
    }

    trj.close();

    const double navg = s.nsteps > 0 ? static_cast<double>(s.nsteps) + 1.0 : 1.0;
    require_finite_md(epsum + eksum + tsum, "an average of the run", trjname, s.nsteps);
    out << list_write({"average properties:"});
    out << list_write({"Epot            :", epsum / navg});
    out << list_write({"Ekin            :", eksum / navg});
    out << list_write({"Etot            :", (epsum + eksum) / navg});
    out << list_write({"T               :", tsum / navg});
}

}  // namespace kevra
