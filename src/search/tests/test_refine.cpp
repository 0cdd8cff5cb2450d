// The QM refinement and the refined report, run with the QM stand-ins and the
// built rmsd program on a hand-made force-field ensemble.
#include "search/refine.hpp"

#include <gtest/gtest.h>

#include <algorithm>   // for sort
#include <cmath>       // for exp, log
#include <filesystem>  // for exists, read_symlink
#include <optional>    // for optional
#include <ostream>     // for ostream
#include <regex>       // for regex, regex_match
#include <sstream>     // for istringstream, ostringstream
#include <stdexcept>   // for exception
#include <string>      // for string
#include <vector>      // for vector

#include "common/freeformat.hpp"     // for FreeReader
#include "qm/tests/standin_env.hpp"  // for StandinEnv, standin_energy, standin_shrink

namespace kevra {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::StandinEnv;
using test::write_file;

// Four atoms C, O, H, C (Bohr); the hydrogen is a hydroxyl hydrogen, so the
// heavy-atom comparisons see all four.  Structures differ in the last carbon.
std::vector<double> molecule(double x, double y, double z) {
    return {0.0, 0.0, 0.0, 2.7, 0.0, 0.0, 3.5, 1.5, 0.0, x, y, z};
}
const std::vector<double> c_a = molecule(-1.0, 2.5, 2.0);
const std::vector<double> c_a_close = molecule(-0.9, 2.5, 2.0);  // within 0.3 Angstrom of A
const std::vector<double> c_b = molecule(-1.5, -2.0, 2.5);
const std::vector<double> c_b_mirror = molecule(-1.5, -2.0, -2.5);  // same moments and energy
const std::vector<double> c_far = molecule(-1.0, 2.5, 6.0);

/// The force-field ensemble as the force-field stage hands it on: slots 1..5
/// sorted by energy, the last one too high for a window of 3 * ecut = 30.
Ensemble make_ensemble(double de1) {
    Ensemble ens;
    ens.allocate(4, 8);
    ens.at = {6, 8, 1, 6};
    ens.xyz0 = c_a;
    const std::vector<double>* set[] = {&c_a, &c_a_close, &c_b, &c_b_mirror, &c_far};
    const double de[] = {de1, 0.5, 1.0, 2.0, 100.0};
    for (int u = 1; u <= 5; ++u) {
        std::copy(set[u - 1]->begin(), set[u - 1]->end(), ens.slot(u));
        ens.de[u] = de[u - 1];
    }
    ens.n = 5;
    ens.nlow = 4;
    return ens;
}

/// The stand-in energy of a written conformer file.
double file_energy(const std::string& name) {
    FreeReader in(name, name);
    in.skip();
    std::vector<double> xyz;
    for (int i = 0; i < 4; ++i) {
        const std::vector<double> v = in.reals(3);
        xyz.insert(xyz.end(), v.begin(), v.end());
    }
    return test::standin_energy(xyz);
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& head) {
    std::istringstream in(text);
    std::vector<std::string> found;
    for (std::string l; std::getline(in, l);) {
        if (l.rfind(head, 0) == 0) {
            found.push_back(l);
        }
    }
    return found;
}

class Refine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(bin_dir() / "rmsd"))
            << "the refinement runs the rmsd program: build the rmsd target first";
        // The user's coord, saved as the driver saves it at start-up.
        write_file("coord", "user coord\n");
        coord_save.emplace(coord_save_err);
        // Names the clean-up must leave alone.
        write_file("tmpcoord_kevra.keep", "x");
        write_file("tmpcoord_kevra.7x", "x");
    }
    void TearDown() override {
        coord_save.reset();  // as the driver's save goes out of scope
        EXPECT_EQ("user coord\n", read_file("coord"));
        EXPECT_FALSE(fs::exists("coord.kevra_save"));
        EXPECT_TRUE(fs::exists("tmpcoord_kevra.keep"));
        EXPECT_TRUE(fs::exists("tmpcoord_kevra.7x"));
    }
    static fs::path bin_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

    StandinEnv env{{test::standin_dir(KEVRA_TEST_DATA), bin_dir()}};
    std::ostringstream coord_save_err;
    std::optional<CoordSave> coord_save;
    std::ostringstream out;
};

TEST_F(Refine, CutsComparesRanksOptimisesAndReports) {
    Ensemble ens = make_ensemble(0.0);
    RunSettings s;
    s.method = 5;
    refine_ensemble(s, ens, *coord_save, out);
    const std::string text = out.str();

    // Three single points (A, B, B mirrored; the close copy of A and the
    // high structure are gone), all three within ecut, so three optimisations.
    EXPECT_EQ((std::vector<std::string>{"quenna -hf3c", "quenna -hf3c", "quenna -hf3c",
                                        "brisko -hf3c", "brisko -hf3c", "brisko -hf3c"}),
              StandinEnv::log());
    EXPECT_NE(text.find(" # of conformers reduced due to very high FF energies\n"),
              std::string::npos);
    EXPECT_NE(text.find("\ndoubles list:0100\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" # of unique conformers after RMSD check:            3\n"),
              std::string::npos);
    EXPECT_NE(text.find(" # of structures in QM opts                 3\n"), std::string::npos);
    EXPECT_EQ(3u, lines_starting(text, " E(QM)=").size());

    // The mirror image matches B in moments and energy: two conformers remain,
    // in energy order, relative to the optimised single-point leader.
    ASSERT_EQ(2, ens.n);
    const double ea = test::standin_energy(test::standin_shrink(c_a));
    const double eb = test::standin_energy(test::standin_shrink(c_b));
    std::vector<double> want = {ea, eb};
    std::sort(want.begin(), want.end());
    EXPECT_NEAR(want[0], file_energy("scoord.1"), 1e-10);
    EXPECT_NEAR(want[1], file_energy("scoord.2"), 1e-10);
    EXPECT_FALSE(fs::exists("scoord.3"));
    EXPECT_NEAR(0.0, ens.de[1], 1e-6);
    EXPECT_NEAR((want[1] - want[0]) * 627.509541, ens.de[2], 1e-6);
    EXPECT_NEAR(1.0, ens.pop[1] + ens.pop[2], 1e-12);
    EXPECT_GT(ens.pop[1], ens.pop[2]);
    for (int h = 1; h <= 3; ++h) {
        EXPECT_FALSE(fs::exists("tmpcoord_kevra." + std::to_string(h)));
    }

    EXPECT_EQ(2u, lines_starting(text, "   1 dE (kcal):").size() +
                      lines_starting(text, "   2 dE (kcal):").size());
    EXPECT_NE(text.find(" MATRIX PRINTED:  heavy atom (+OH) RMSD for all pairs\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n    1  0.00\n"), std::string::npos) << text;
    const std::vector<std::string> table = lines_starting(text, "at T:");
    ASSERT_EQ(10u, table.size());
    EXPECT_EQ("at T:  98.15 K (kcal/mol) : ", table.front().substr(0, 28));
    EXPECT_EQ("at T: 998.15 K (kcal/mol) : ", table.back().substr(0, 28));
    // A two-level system at 298.15 K: G = -RT ln(1 + exp(-dE/RT)), S = -1000 G / T.
    const double t = double(298.15f);
    const double rt = 8.31451 * t / 4184.0;
    const double g = -rt * std::log(1.0 + std::exp(-ens.de[2] / rt));
    std::istringstream row(table[2].substr(28));
    double g_printed = 0.0;
    double s_printed = 0.0;
    std::string word;
    row >> g_printed >> word >> word >> word >> s_printed;  // "entropy (cal/mol K):"
    EXPECT_NEAR(g, g_printed, 6e-4);
    EXPECT_NEAR(-1000.0 * g / t, s_printed, 6e-4);
    EXPECT_NE(text.find("\nconformational free energy of this ensemble\n"), std::string::npos);
}

// The whole report, line by line: texts, blanks, field widths and order.  A
// number field is matched by its width only; the values are checked above.
TEST_F(Refine, ReportLinesInOrder) {
    // An rmsd that notes whether the user's coord is still saved away when it
    // runs: coord goes back only after the last comparison of the report.
    StandinEnv::script("rmsd", "if [ -e coord.kevra_save ]; then echo saved; else echo restored; fi"
                               " >> rmsd.log\nexec '" + (bin_dir() / "rmsd").string() + "' \"$@\"\n");
    Ensemble ens = make_ensemble(0.0);
    RunSettings s;
    s.method = 5;
    refine_ensemble(s, ens, *coord_save, out);

    std::vector<std::string> want = {
        "",
        " \\*{27}",
        " \\* QM refinement requested \\*",
        " \\*{27}",
        "",
        " # of conformers reduced due to very high FF energies",
        "doubles list:0100",
        " # of unique conformers after RMSD check:            3",
        " QM SP energies \\.\\.\\.",
        "   1 E\\(QM\\) :    -[0-9]{2}\\.[0-9]{6}     dE \\(kcal\\):     0\\.000",
        "   2 E\\(QM\\) :    -[0-9]{2}\\.[0-9]{6}     dE \\(kcal\\): {0,5}-?[0-9]+\\.[0-9]{3}",
        "   3 E\\(QM\\) :    -[0-9]{2}\\.[0-9]{6}     dE \\(kcal\\): {0,5}-?[0-9]+\\.[0-9]{3}",
        "lowest-higest rel\\. QM SP energy: {0,4}-?[0-9]+\\.[0-9]{2} {0,4}-?[0-9]+\\.[0-9]{2}",
        "",
        " # of structures in QM opts                 3",
    };
    for (int h = 1; h <= 3; ++h) {
        want.push_back(" QM optimization            " + std::to_string(h) + " \\.\\.\\.\\.");
        want.push_back(" E\\(QM\\)=  -[0-9]{2}\\.[0-9]{13}     ");
    }
    for (const char* line :
         {"", " ={51}", " ============= ordered conformer list ==============", " ={51}",
          " written to <scoord\\.nnn> ", "", "   2 conformers wr:itten to file\\(s\\)",
          "   1 dE \\(kcal\\):     0\\.000   pop:   0\\.[0-9]{3} RMSD wrt <solvent>: {0,2}[0-9]+\\.[0-9]{2}",
          "   2 dE \\(kcal\\): {0,5}[0-9]+\\.[0-9]{3}   pop:   0\\.[0-9]{3} RMSD wrt <solvent>: {0,2}[0-9]+\\.[0-9]{2}",
          "", " MATRIX PRINTED:  heavy atom \\(\\+OH\\) RMSD for all pairs", "", "       1     2",
          " ", "    1  0\\.00", "    2 {0,2}[0-9]+\\.[0-9]{2}  0\\.00", "",
          "conformational free energy of this ensemble"}) {
        want.emplace_back(line);
    }
    for (const char* t : {" 98", "198", "298", "398", "498", "598", "698", "798", "898", "998"}) {
        want.push_back(std::string("at T: ") + t +
                       "\\.15 K \\(kcal/mol\\) :  {0,3}-[0-9]+\\.[0-9]{3}     "
                       "entropy \\(cal/mol K\\): {0,3}[0-9]+\\.[0-9]{3}");
    }
    want.emplace_back("");

    std::istringstream in(out.str());
    std::vector<std::string> got;
    for (std::string l; std::getline(in, l);) {
        got.push_back(l);
    }
    ASSERT_EQ(want.size(), got.size()) << out.str();
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_TRUE(std::regex_match(got[k], std::regex(want[k])))
            << "line " << k + 1 << ": '" << got[k] << "' does not match '" << want[k] << "'";
    }
    EXPECT_EQ('\n', out.str().back());

    // The 6 pairs of the RMSD check, then 2 comparisons with the reference
    // and 3 for the matrix: all of them with coord still saved.
    std::string saved;
    for (int k = 0; k < 6 + 2 + 3; ++k) {
        saved += "saved\n";
    }
    EXPECT_EQ(saved, read_file("rmsd.log"));
}

TEST_F(Refine, NoWindowStillOptimisesTheForceFieldLowest) {
    // ecut = 0: nothing lies below 3 * ecut, so no single point runs, and the
    // first structure of the force-field list is the one optimised.
    Ensemble ens = make_ensemble(-1.25);
    ens.nlow = 0;
    RunSettings s;
    s.method = 1;
    s.ecut = 0.0;
    refine_ensemble(s, ens, *coord_save, out);
    const std::string text = out.str();

    EXPECT_EQ((std::vector<std::string>{"orca inp: ! looseopt smallprint printgap nopop"}),
              StandinEnv::log());
    EXPECT_NE(text.find("\ndoubles list:\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" # of unique conformers after RMSD check:            0\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nlowest-higest rel. QM SP energy:   -1.25   -1.25\n"),
              std::string::npos);
    ASSERT_EQ(1, ens.n);
    EXPECT_EQ(0.0, ens.de[1]);
    EXPECT_EQ(1.0, ens.pop[1]);
    EXPECT_NEAR(test::standin_energy(test::standin_shrink(c_a)), file_energy("scoord.1"), 1e-10);
    EXPECT_FALSE(fs::exists("scoord.2"));
    EXPECT_FALSE(fs::exists("tmpcoord_kevra.1"));
    EXPECT_NE(text.find("   1 dE (kcal):     0.000   pop:   1.000 RMSD wrt <solvent>:"),
              std::string::npos)
        << text;
}

// A QM job that leaves no result, or an energy that is not finite, ends the
// refinement with the job named; TearDown checks that the user's coord is back.
struct FailedJob {
    const char* name;
    int method;
    const char* mode;  // KEVRA_STANDIN_FAIL
    const char* message;
};

void PrintTo(const FailedJob& c, std::ostream* os) { *os << c.name; }

class RefineFailure : public Refine, public ::testing::WithParamInterface<FailedJob> {};

TEST_P(RefineFailure, IsAnErrorAndCoordGoesBack) {
    const FailedJob& c = GetParam();
    Ensemble ens = make_ensemble(0.0);
    RunSettings s;
    s.method = c.method;
    StandinEnv::fail(c.mode);
    try {
        refine_ensemble(s, ens, *coord_save, out);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(c.message, e.what());
    }
    EXPECT_EQ(out.str().find("Inf"), std::string::npos);
    // TearDown lets the save go out of scope, as the driver does when the
    // error leaves it, and checks that the user's coord is back.
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, RefineFailure,
    ::testing::Values(FailedJob{"no_result", 3, "empty",
                                ".QUENNA: not written by \"quenna -dftb  > kevra_qm.out\""},
                      // The ORCA stand-in writes 1D999, which the scanner reads as Infinity.
                      FailedJob{"infinite_energy", 1, "nonfinite",
                                "the QM single-point energy of conformer 1 is Infinity"}),
    [](const ::testing::TestParamInfo<FailedJob>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kevra
