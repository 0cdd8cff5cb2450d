// QM single points and optimisations through the stand-ins of ORCA, quenna and
// brisko: command lines, results read back, and every failure an error.
#include "qm/qmopt.hpp"
#include "qm/qmsp.hpp"

#include <gtest/gtest.h>

#include <filesystem>  // for exists, remove
#include <map>         // for map
#include <sstream>    // for ostringstream
#include <stdexcept>  // for exception, invalid_argument
#include <string>     // for string
#include <vector>     // for vector

#include "qm/methods.hpp"            // for redirects_to
#include "qm/tests/standin_env.hpp"  // for StandinEnv, standin_energy, standin_shrink

namespace kevra {
namespace {

using test::read_file;
using test::StandinEnv;
using test::write_file;

// A bent triatomic (Bohr), elements O, H, H.
const std::vector<int> c_at = {8, 1, 1};
const std::vector<double> c_xyz = {0.0, 0.0, 0.2, 1.4, 0.0, -0.9, -1.5, 0.1, -0.8};

class QmRun : public ::testing::Test {
protected:
    StandinEnv env{{test::standin_dir(KEVRA_TEST_DATA)}};
    // Collects everything qmsp and qmopt print. It is never cleared, so the empty check at the end
    // of each method also covers every earlier iteration.
    std::ostringstream out;
};

// One row per refinement method: its index and the log line its program writes for each of the two
// jobs.
struct MethodCase {
    int method;
    const char* sp_log;   // the stand-in's log line of a single point
    // With acc 1.0, which is at least double(0.99f), wro writes the looseopt record; this is why
    // the ORCA rows below show "! looseopt".
    const char* opt_log;  // ... and of an optimisation (acc 1)
};

// The ORCA rows log only the accuracy record of inp, so methods 1 and 2 look alike here. Method 6
// shows that the single point and the optimisation pass different options (-tm and -ri), as in the
// method table.
const MethodCase c_methods[] = {
    {1, "orca inp: ! loosescf smallprint printgap nopop",
     "orca inp: ! looseopt smallprint printgap nopop"},
    {2, "orca inp: ! loosescf smallprint printgap nopop",
     "orca inp: ! looseopt smallprint printgap nopop"},
    {3, "quenna -dftb", "brisko -dftb"},
    {4, "quenna -mopac", "brisko -mopac"},
    {5, "quenna -hf3c", "brisko -hf3c"},
    {6, "quenna -tm", "brisko -ri"},
};

TEST_F(QmRun, EveryMethodRunsItsProgramAndReadsTheResult) {
    for (const MethodCase& c : c_methods) {
        SCOPED_TRACE("method " + std::to_string(c.method));
        std::filesystem::remove("standin.log");
        double e = 0.0;
        qmsp(3, c_at, c_xyz, c.method, e, out);
        // ORCA's record is read by the number scanner, which keeps ten
        // decimals; .QUENNA holds twelve.
        EXPECT_NEAR(test::standin_energy(c_xyz), e, c.method <= 2 ? 2e-10 : 1e-12);

        std::vector<double> xyz = c_xyz;
        // The optimisation overwrites the coordinates and the energy, so it gets a copy. The
        // energy is then that of the shrunk geometry, not of c_xyz.
        qmopt(3, c_at, xyz, c.method, 1.0, e, out);
        const std::vector<double> want = test::standin_shrink(c_xyz);
        for (std::size_t k = 0; k < xyz.size(); ++k) {
            EXPECT_NEAR(want[k], xyz[k], 1e-11) << "coordinate " << k;
        }
        EXPECT_NEAR(test::standin_energy(want), e, 1e-12);
        EXPECT_EQ((std::vector<std::string>{c.sp_log, c.opt_log}), StandinEnv::log());
        EXPECT_EQ("", out.str());
    }
}

// A method index outside 1..6 runs nothing.
TEST_F(QmRun, AnIndexThatIsNoRefinementMethodIsRefused) {
    // 0 is NONE in the method table, which has no programs; 7 is one past the table and -1 is
    // below it.
    for (const int method : {0, 7, -1}) {
        std::vector<double> xyz = c_xyz;
        double e = 0.0;
        EXPECT_THROW(qmsp(3, c_at, c_xyz, method, e, out), std::invalid_argument) << method;
        EXPECT_THROW(qmopt(3, c_at, xyz, method, 1.0, e, out), std::invalid_argument) << method;
    }
    EXPECT_TRUE(StandinEnv::log().empty());
    EXPECT_FALSE(std::filesystem::exists("coord"));
    EXPECT_FALSE(std::filesystem::exists("inp"));
}

// The check that a command's output lands in the file that is read back.
TEST(QmCommands, RedirectsToTakesTheWholeTarget) {
    // A command counts only when its last redirection targets exactly the output file. The blank
    // after ">" is optional, and a longer or prefixed name, a second redirect, a missing ">" or an
    // empty target each fail.
    const struct {
        const char* command;
        bool to_output;
    } cases[] = {
        {"orca inp > kevra_qm.out", true},
        {"quenna -tm    >kevra_qm.out", true},
        {"orca inp > kevra_qm.out2", false},
        {"orca inp > xkevra_qm.out", false},
        {"orca inp > kevra_qm.out > other", false},
        {"orca kevra_qm.out", false},
        {"orca inp >", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.to_output, detail::redirects_to(c.command, c_qmOutput)) << c.command;
    }
}

// Method 4 runs quenna, which gets coord. Its coordinates stay in Bohr as given (0.2 prints as
// 0.200000000000), with twelve decimals and an upper-case symbol, unlike ORCA.XYZ.
TEST_F(QmRun, QuennaAndBriskoGetTheStructureInCoord) {
    double e = 0.0;
    qmsp(3, c_at, c_xyz, 4, e, out);
    EXPECT_EQ("$coord\n"
              "          0.000000000000          0.000000000000          0.200000000000     O \n"
              "          1.400000000000          0.000000000000         -0.900000000000     H \n"
              "         -1.500000000000          0.100000000000         -0.800000000000     H \n"
              "$end\n",
              read_file("coord"));
}

// acc 0.5 lies in [0, 0.99f), so the first record is "! opt". No .CHRG or .UHF is there, and O, H,
// H give 10 electrons, so the job is charge 0, multiplicity 1.
TEST_F(QmRun, OrcaOptimisationCarriesTheAccuracy) {
    std::vector<double> xyz = c_xyz;
    double e = 0.0;
    qmopt(3, c_at, xyz, 1, 0.5, e, out);
    EXPECT_EQ("! opt smallprint printgap nopop\n! hf-3c\n* xyzfile   0   1 ORCA.XYZ\n",
              read_file("inp"));
}

// ORCA's standard output as a per-test "orca" that prints a prepared reply.
struct OrcaOutCase {
    const char* name;
    const char* reply;
    double energy;      // expected energy, when `error` is empty
    const char* error;  // expected part of the error message
};

// These cases pin the scan of ORCA's output. The first matching record wins, the last number on it
// is taken, and the match is case-sensitive. A label pushed past column 80 by 70 blanks is not
// found. -76.123456789012 comes back as -76.1234567890.
const OrcaOutCase c_orca_out[] = {
    {"ten_decimals_kept", "junk\nFINAL SINGLE POINT ENERGY      -76.123456789012\n",
     -76.1234567890, ""},
    {"first_record_counts",
     "FINAL SINGLE POINT ENERGY  -1.25\nFINAL SINGLE POINT ENERGY  -2.5\n", -1.25, ""},
    {"last_number_of_the_record", "FINAL SINGLE POINT ENERGY (cycle 12)  -3.75\n", -3.75, ""},
    {"lower_case_does_not_match",
     "final single point energy  -9.0\nFINAL SINGLE POINT ENERGY  -4.5\n", -4.5, ""},
    {"text_beyond_column_80",
     "                                                                      "
     "FINAL SINGLE POINT ENERGY -5.0\n",
     0.0, "kevra_qm.out: no \"FINAL SINGLE POINT ENERGY\" record"},
    {"record_without_number", "x\nFINAL SINGLE POINT ENERGY   n/a\n", 0.0,
     "kevra_qm.out, line 2: no number"},
    {"empty_output", "", 0.0, "kevra_qm.out: no \"FINAL SINGLE POINT ENERGY\" record"},
};

TEST_F(QmRun, OrcaSinglePointReadsTheFirstEnergyRecord) {
    // The per-test orca only prints reply.txt. Since the command redirects to kevra_qm.out, the
    // reply is what qmsp reads back.
    StandinEnv::script("orca", "cat reply.txt\n");
    for (const OrcaOutCase& c : c_orca_out) {
        SCOPED_TRACE(c.name);
        write_file("reply.txt", c.reply);
        // 7.0 is a marker: the error branch checks that a failed read leaves the energy untouched.
        double e = 7.0;
        if (*c.error == '\0') {
            qmsp(3, c_at, c_xyz, 1, e, out);
            EXPECT_NEAR(c.energy, e, 1e-13);
        } else {
            try {
                qmsp(3, c_at, c_xyz, 1, e, out);
                ADD_FAILURE() << "no error";
            } catch (const std::exception& x) {
                EXPECT_NE(std::string(x.what()).find(c.error), std::string::npos) << x.what();
            }
            EXPECT_EQ(7.0, e);
        }
    }
}

// An engrad energy block: three comment lines, then the value. The atom block below holds three
// atoms whose coordinates are 1 to 9 in Bohr.
const char* const c_engrad_energy = "#\n# The current total energy in Eh\n#\n   -12.5\n";
const char* const c_engrad_atoms =
    "#\n# The atomic numbers and current coordinates in Bohr\n#\n"
    "   8  1.0  2.0  3.0\n   1  4.0  5.0  6.0\n   1  7.0  8.0  9.0\n";

// Most files are built in the map below. Only the reply of later_blocks_win is used, as a second
// energy block appended after the atoms.
const OrcaOutCase c_engrad[] = {
    {"both_blocks", "", -12.5, ""},
    {"later_blocks_win", "#\n# The current total energy in Eh\n#\n -13.0\n", -13.0, ""},
    {"header_with_more_words", "", -12.5, ""},
    {"energy_only", "", 0.0, "inp.engrad: no \"# The atomic numbers and\" block"},
    {"atoms_only", "", 0.0, "inp.engrad: no \"# The current total energy in Eh\" block"},
    {"short_atom_block", "", 0.0, "inp.engrad, line"},
};

TEST_F(QmRun, OrcaOptimisationReadsBothBlocksOfEngrad) {
    // The prepared file becomes inp.engrad, from which the optimisation takes its energy and
    // coordinates.
    StandinEnv::script("orca", "cp reply.engrad inp.engrad\n");
    const std::string atoms = c_engrad_atoms;
    const std::map<std::string, std::string> files = {
        {"both_blocks", c_engrad_energy + atoms},
        {"later_blocks_win", c_engrad_energy + atoms + c_engrad[1].reply},
        {"header_with_more_words",
         std::string(c_engrad_energy) +
             "# The atomic numbers and current coordinates in Bohr (final)\n# x\n"
             "8 1 2 3\n1 4 5 6\n1 7 8 9\n"},
        {"energy_only", c_engrad_energy},
        {"atoms_only", atoms},
        {"short_atom_block", c_engrad_energy + atoms.substr(0, atoms.rfind("   1  7.0"))},
    };
    for (const OrcaOutCase& c : c_engrad) {
        SCOPED_TRACE(c.name);
        // short_atom_block cuts the atom block just before its third record, leaving two of the
        // three atoms.
        write_file("reply.engrad", files.at(c.name));
        std::vector<double> xyz = c_xyz;
        double e = 7.0;
        if (*c.error == '\0') {
            qmopt(3, c_at, xyz, 2, 1.0, e, out);
            EXPECT_EQ(c.energy, e);
            // The coordinates are taken verbatim from the engrad file, Bohr to Bohr. Exact
            // comparison works because 1 to 9, -12.5 and -13.0 are exact doubles.
            EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}), xyz);
        } else {
            try {
                qmopt(3, c_at, xyz, 2, 1.0, e, out);
                ADD_FAILURE() << "no error";
            } catch (const std::exception& x) {
                EXPECT_NE(std::string(x.what()).find(c.error), std::string::npos) << x.what();
            }
            EXPECT_EQ(7.0, e);
            // On any error both the coordinates and the energy keep their values from before the
            // call.
            EXPECT_EQ(c_xyz, xyz);
        }
    }
}

// A QM optimisation (accuracy 1) or single point of the triatomic with `method`.
void run_job(bool optimise, int method, std::vector<double>& xyz, double& e, std::ostream& out) {
    if (optimise) {
        qmopt(3, c_at, xyz, method, 1.0, e, out);
    } else {
        qmsp(3, c_at, xyz, method, e, out);
    }
}

// Each stand-in failure, with the result of a successful earlier job left in
// the directory: the stale result must not be read.
struct FailCase {
    int method;
    bool optimise;
    const char* mode;
    const char* error;
};

// ORCA's single point fails on content in kevra_qm.out, since the redirect always creates that
// file. The ORCA optimisation fails on a missing or malformed inp.engrad.
const FailCase c_failures[] = {
    {3, false, "empty", ".QUENNA: not written by \"quenna -dftb  > kevra_qm.out\""},
    {3, false, "nonumber", ".QUENNA, line 1"},
    {6, true, "empty", ".QUENNA: not written by \"brisko -ri    > kevra_qm.out\""},
    {6, true, "nonumber", ".QUENNA, line 1"},
    {1, false, "empty", "kevra_qm.out: no \"FINAL SINGLE POINT ENERGY\" record"},
    {1, false, "nonumber", "kevra_qm.out, line"},
    {2, true, "empty", "inp.engrad: not written by \"orca inp > kevra_qm.out\""},
    {2, true, "nonumber", "inp.engrad: no \"# The atomic numbers and\" block"},
    {3, false, "nonfinite", ".QUENNA, line 1: 'NaN' is not a finite number"},
    {6, true, "nonfinite", ".QUENNA, line 1: 'NaN' is not a finite number"},
    {2, true, "nonfinite", "inp.engrad, line 8: 'NaN' is not a finite number"},
};

TEST_F(QmRun, FailedJobsAreErrorsNamingTheResultFile) {
    for (const FailCase& c : c_failures) {
        SCOPED_TRACE(std::to_string(c.method) + (c.optimise ? " opt " : " sp ") + c.mode);
        std::vector<double> xyz = c_xyz;
        double e = 0.0;
        // Clearing the failure mode left by the previous case lets the first job succeed and leave
        // its result files.
        StandinEnv::fail("");
        // A good job first, so that its results lie around.
        run_job(c.optimise, c.method, xyz, e, out);
        StandinEnv::fail(c.mode);
        const std::vector<double> before = xyz;
        const double e_before = e;
        try {
            run_job(c.optimise, c.method, xyz, e, out);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& x) {
            EXPECT_NE(std::string(x.what()).find(c.error), std::string::npos) << x.what();
        }
        // The good job's result files are still in the directory; unchanged values show that they
        // were not read as the new result.
        EXPECT_EQ(before, xyz);
        EXPECT_EQ(e_before, e);
    }
}

// A program that ends without its result: the message names the result, the
// command as the shell got it, and how the command ended.
TEST_F(QmRun, AMissingResultNamesTheCommandAndHowItEnded) {
    const struct {
        int method;
        bool optimise;
        const char* program;
        const char* script;
        const char* error;
    } cases[] = {
        {3, false, "quenna", "exit 3",
         ".QUENNA: not written by \"quenna -dftb  > kevra_qm.out\" (it ended with status 3)"},
        {6, true, "brisko", "exit 1",
         ".QUENNA: not written by \"brisko -ri    > kevra_qm.out\" (it ended with status 1)"},
        {4, true, "brisko", "rm coord; exit 2",
         "coord: not written by \"brisko -mopac > kevra_qm.out\" (it ended with status 2)"},
        {1, false, "orca", "exit 5",
         "kevra_qm.out: no \"FINAL SINGLE POINT ENERGY\" record written by \"orca inp > "
         "kevra_qm.out\" (it ended with status 5)"},
        {2, true, "orca", "exit 4",
         "inp.engrad: not written by \"orca inp > kevra_qm.out\" (it ended with status 4)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // Each case replaces the program with a script that ends with a status. The third case
        // deletes coord first, so the missing file is the structure file written before the run.
        StandinEnv::script(c.program, std::string(c.script) + "\n");
        std::vector<double> xyz = c_xyz;
        double e = 7.0;
        try {
            run_job(c.optimise, c.method, xyz, e, out);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& x) {
            // The whole message is compared. It names the file, the command in quotes with its
            // exact blanks, and the exit status.
            EXPECT_STREQ(c.error, x.what());
        }
        EXPECT_EQ(7.0, e);
        EXPECT_EQ(c_xyz, xyz);
        // Deletes this case's script before the next case writes its own.
        std::filesystem::remove(c.program);
    }
}

}  // namespace
}  // namespace kevra
