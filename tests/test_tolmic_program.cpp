// End-to-end tests of the tolmic program, which runs the built rmsd.
#include <cstdlib>     // for system, getenv, setenv
#include <filesystem>  // for copy_file, directory_iterator
#include <set>         // for set
#include <string>      // for string

#include "fixture.hpp"  // for c_compareData, copy_files
#include "testasserts.hpp"

namespace kevra {
namespace {

using test::read_file;
using test::write_file;

// Directory of the compare fixtures; SetUp copies the two ethanol files and water.coord from it
// for every test.
const std::filesystem::path c_data = test::c_compareData;

/// A scratch directory with the fixtures, and the built programs first on PATH.
class TolmicProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // PATH is saved before KEVRA_BIN_DIR is put in front of it, so that the shell in run finds
        // the built tolmic first; an unset PATH is saved as "" and TearDown then sets it empty.
        const char* path = std::getenv("PATH");
        old_path_ = path ? path : "";
        ::setenv("PATH", (std::string(KEVRA_BIN_DIR) + ":" + old_path_).c_str(), 1);
        test::copy_files(c_data, {"ethanol1.coord", "ethanol2.coord", "water.coord"});
    }
    void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

    int run(const std::string& args) {
        // Both streams go to files in the current directory; std::system returns a wait status,
        // not the exit code.
        const int raw = std::system(("tolmic " + args + " >stdout.txt 2>stderr.txt").c_str());
        out_ = read_file("stdout.txt");
        err_ = read_file("stderr.txt");
        // The capture files are removed before returning, so files() never sees them and the
        // before/after comparisons show only what tolmic left.
        std::filesystem::remove("stdout.txt");
        std::filesystem::remove("stderr.txt");
        // WEXITSTATUS takes the exit code out of the wait status, so a tolmic that exits with 2
        // yields 2.
        return WEXITSTATUS(raw);
    }

    // Names only, one level deep; a set makes the comparison ignore listing order.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(".")) {
            names.insert(e.path().filename().string());
        }
        return names;
    }

    test::ScratchDir dir_;
    std::string old_path_;
    std::string out_, err_;
};

TEST_F(TolmicProgram, HeavyAtomRmsdOfOneMolecule) {
    const auto before = files();
    EXPECT_EQ(0, run("ethanol1.coord ethanol2.coord"));
    // rmsd's record 0.072618 (two carbons and the oxygen), read back.
    EXPECT_EQ(" heavy atom RMSD (Angstroem):   0.726180000000000E-001\n", out_);
    EXPECT_EQ("", err_);
    EXPECT_EQ(before, files());  // no scratch file, no .RMSD left behind
}

TEST_F(TolmicProgram, NoHeavyAtomGivesNaN) {
    write_file("h2.coord", "$coord\n 0 0 0 h\n 1.4 0 0 h\n$end\n");
    const auto before = files();
    // Two hydrogens leave zero heavy atoms, yet the run still succeeds and prints NaN.
    EXPECT_EQ(0, run("h2.coord h2.coord"));
    EXPECT_EQ(" heavy atom RMSD (Angstroem):                      NaN\n", out_);
    EXPECT_EQ("", err_);
    EXPECT_EQ(before, files());
}

TEST_F(TolmicProgram, RefusedInputs) {
    write_file("mixed.coord", "$coord\n 0 0 0 Cl\n 3 0 0 c\n$end\n");
    write_file("mixed_copy.coord", "$coord\n 0 0 0 Cl\n 3 0 0 c\n$end\n");
    const struct {
        const char* args;
        int status;
        const char* err;
    } cases[] = {
        {"ethanol1.coord water.coord", 1, "# atoms differ\n"},
        {"ethanol1.coord", 2, "tolmic: usage: tolmic <coord file 1> <coord file 2>\n"},
        {"mixed.coord mixed.coord", 2,
         "tolmic: mixed.coord, line 2: atom 1: element symbol not recognised (symbols are read in all "
         "lower or all upper case)\n"},
        {"mixed.coord mixed_copy.coord", 2,
         "tolmic: mixed.coord, line 2: atom 1: element symbol not recognised nor in mixed_copy.coord "
         "(symbols are read in all lower or all upper case)\n"},
    };
    const auto before = files();
    for (const auto& c : cases) {
        EXPECT_EQ(c.status, run(c.args)) << c.args;
        EXPECT_EQ("", out_) << c.args;
        EXPECT_EQ(c.err, err_) << c.args;
        EXPECT_EQ(before, files()) << c.args;
    }
}

}  // namespace
}  // namespace kevra
