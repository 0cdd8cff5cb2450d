// End-to-end: the three programs started with a standard descriptor closed,
// as some launchers start programs.  Standard input reads as /dev/null, a
// closed standard output is an output error said before anything is done, a
// closed standard error loses the messages; no file of the run ever takes
// the number of a closed descriptor.

#include <filesystem>  // for path, exists, symlink_status
#include <map>         // for map
#include <ostream>     // for ostream
#include <string>      // for string, to_string

#include "directory_image.hpp"  // for directory_image
#include "fixture.hpp"          // for copy_files
#include "program_run.hpp"      // for run_captured, built_program_command
#include "structio/worknames.hpp"  // for c_lockFile
#include "testasserts.hpp"

namespace {

namespace fs = std::filesystem;
using kevra::test::directory_image;
using kevra::test::ProgramRun;
using kevra::test::ScratchDir;

const fs::path c_data = KEVRA_E2E_DATA;

struct ProgramCase {
    const char* name;       ///< test name
    const char* program;    ///< a built program
    const char* args;       ///< a valid run of it
    const char* data;       ///< fixture folder below tests/data
    const char* files[2];   ///< the fixture files copied into the working directory
    int closed;             ///< the descriptor closed at the start
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

/// A run of a case's program and what it left in its working directory.
struct CaseRun {
    ProgramRun run;
    std::map<std::string, std::string> placed;  ///< the directory before the run
    std::map<std::string, std::string> image;   ///< the directory after it
    bool lock = false;                          ///< whether kevra.lock is there after it
};

/// Runs the case's program in a fresh copy of its fixture with descriptor
/// `closed` closed (-1: none), the built programs and the stand-ins first on
/// PATH.
CaseRun run_case(const ProgramCase& c, int closed) {
    ScratchDir dir;
    kevra::test::copy_files(c_data / c.data, {c.files[0], c.files[1]});
    CaseRun r;
    r.placed = directory_image();
    const std::string close = closed < 0 ? "" : " " + std::to_string(closed) + ">&-";
    // The group's own redirections (run_captured's) come first; the closing
    // inside it then holds for the program.
    r.run = kevra::test::run_captured(
        dir, "{ " + kevra::test::built_program_command(c.program, c.args) + close + "; }");
    r.image = directory_image();
    r.lock = fs::exists(fs::symlink_status(kevra::c_lockFile));
    return r;
}

class StdDescriptors : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(StdDescriptors, AClosedDescriptorTakesNoFileOfTheRun) {
    const ProgramCase& c = GetParam();
    const CaseRun reference = run_case(c, -1);
    ASSERT_EQ(0, reference.run.status) << reference.run.err;
    const CaseRun closed = run_case(c, c.closed);
    const ProgramRun& run = closed.run;
    switch (c.closed) {
    case 0:  // reads as /dev/null: the run as it is
        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_EQ(reference.run.out, run.out);
        EXPECT_EQ(reference.run.err, run.err);
        EXPECT_EQ(reference.image, closed.image);
        EXPECT_EQ(reference.lock, closed.lock);
        break;
    case 1:  // an output error before anything is done
        EXPECT_EQ(2, run.status);
        EXPECT_EQ(std::string(c.program) + ": standard output: Bad file descriptor\n", run.err);
        EXPECT_EQ("", run.out);
        EXPECT_EQ(closed.placed, closed.image);
        EXPECT_FALSE(closed.lock);
        break;
    case 2:  // the messages are lost, and nothing else
        EXPECT_EQ(0, run.status);
        EXPECT_EQ(reference.run.out, run.out);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(reference.image, closed.image);
        EXPECT_EQ(reference.lock, closed.lock);
        break;
    }
}

constexpr const char* c_kevraShort = "-time 0.5 -dump 0.2";
constexpr const char* c_ethanols = "ethanol1.coord ethanol2.coord";

const ProgramCase c_cases[] = {
    {"KevraInput", "kevra", c_kevraShort, "kevra", {"solvent", "coord"}, 0},
    {"KevraOutput", "kevra", c_kevraShort, "kevra", {"solvent", "coord"}, 1},
    {"KevraError", "kevra", c_kevraShort, "kevra", {"solvent", "coord"}, 2},
    {"KevraHelpOutput", "kevra", "-h", "kevra", {"solvent", "coord"}, 1},
    {"RmsdInput", "rmsd", c_ethanols, "compare", {"ethanol1.coord", "ethanol2.coord"}, 0},
    {"RmsdOutput", "rmsd", c_ethanols, "compare", {"ethanol1.coord", "ethanol2.coord"}, 1},
    {"RmsdError", "rmsd", c_ethanols, "compare", {"ethanol1.coord", "ethanol2.coord"}, 2},
    {"TolmicInput", "tolmic", c_ethanols, "compare", {"ethanol1.coord", "ethanol2.coord"}, 0},
    {"TolmicOutput", "tolmic", c_ethanols, "compare", {"ethanol1.coord", "ethanol2.coord"}, 1},
    {"TolmicError", "tolmic", c_ethanols, "compare", {"ethanol1.coord", "ethanol2.coord"}, 2},
};

INSTANTIATE_TEST_SUITE_P(Programs, StdDescriptors, ::testing::ValuesIn(c_cases),
                         [](const ::testing::TestParamInfo<ProgramCase>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
