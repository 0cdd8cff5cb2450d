// End-to-end: the three programs started with a standard descriptor closed,
// as some launchers start programs.  Standard input reads as /dev/null, a
// closed standard output is an output error said before anything is done, a
// closed standard error loses the messages; no file of the run ever takes
// the number of a closed descriptor.

#include <filesystem>  // for copy_file, directory_iterator
#include <map>         // for map
#include <ostream>     // for ostream
#include <string>      // for string

#include "program_run.hpp"  // for run_captured, ProgramRun, standin_search_path
#include "testasserts.hpp"

namespace {

namespace fs = std::filesystem;
using kevra::test::ProgramRun;
using kevra::test::read_file;
using kevra::test::ScratchDir;

const fs::path c_data = KEVRA_E2E_DATA;

/// Every file of the working directory with its bytes.
std::map<std::string, std::string> directory_image() {
    std::map<std::string, std::string> image;
    for (const fs::directory_entry& e : fs::directory_iterator(".")) {
        image[e.path().filename().string()] = read_file(e.path());
    }
    return image;
}

struct ProgramCase {
    const char* name;       ///< test name
    const char* program;    ///< a built program
    const char* args;       ///< a valid run of it
    const char* data;       ///< fixture folder below tests/data
    const char* files[2];   ///< the fixture files copied into the working directory
    int closed;             ///< the descriptor closed at the start
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

/// Runs the case's program in a fresh copy of its fixture with descriptor
/// `closed` closed (-1: none), the built programs and the stand-ins first on
/// PATH.  `image` receives the directory afterwards.
ProgramRun run_case(const ProgramCase& c, int closed, std::map<std::string, std::string>& image) {
    ScratchDir dir;
    for (const char* f : c.files) {
        fs::copy_file(c_data / c.data / f, f);
    }
    const std::string path = kevra::test::standin_search_path().substr(5);  // after "PATH="
    const std::string close = closed < 0 ? "" : " " + std::to_string(closed) + ">&-";
    // The group's own redirections (run_captured's) come first; the closing
    // inside it then holds for the program.
    const ProgramRun run = kevra::test::run_captured(
        dir, "{ PATH='" + path + "' '" KEVRA_BIN_DIR "/" + c.program + "' " + c.args + close +
                 "; }");
    image = directory_image();
    return run;
}

class StdDescriptors : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(StdDescriptors, AClosedDescriptorTakesNoFileOfTheRun) {
    const ProgramCase& c = GetParam();
    std::map<std::string, std::string> expected;
    const ProgramRun reference = run_case(c, -1, expected);
    ASSERT_EQ(0, reference.status) << reference.err;
    std::map<std::string, std::string> image;
    const ProgramRun run = run_case(c, c.closed, image);
    switch (c.closed) {
    case 0:  // reads as /dev/null: the run as it is
        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_EQ(reference.out, run.out);
        EXPECT_EQ(reference.err, run.err);
        EXPECT_EQ(expected, image);
        break;
    case 1:  // an output error before anything is done
        EXPECT_EQ(2, run.status);
        EXPECT_EQ(std::string(c.program) + ": standard output: Bad file descriptor\n", run.err);
        EXPECT_EQ("", run.out);
        EXPECT_EQ((std::map<std::string, std::string>{
                      {c.files[0], read_file(c_data / c.data / c.files[0])},
                      {c.files[1], read_file(c_data / c.data / c.files[1])}}),
                  image);
        break;
    case 2:  // the messages are lost, and nothing else
        EXPECT_EQ(0, run.status);
        EXPECT_EQ(reference.out, run.out);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(expected, image);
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
