// End-to-end tests of the rmsd program: the built binary on small structure
// files in a scratch directory, standard output and .RMSD compared whole.
#include <cstdlib>     // for system
#include <filesystem>  // for copy_file, exists
#include <string>      // for string

#include "fixture.hpp"  // for c_compareData, copy_files
#include "testasserts.hpp"

namespace kevra {
namespace {

using test::read_file;
using test::ScratchDir;
using test::write_file;

const std::filesystem::path c_data = test::c_compareData;

struct RmsdRun {
    int status;
    std::string out, err;
};

/// Runs the built rmsd with `args` in the current directory.
RmsdRun run_rmsd(const std::string& args) {
    const std::string command =
        std::string(KEVRA_BIN_DIR) + "/rmsd " + args + " >stdout.txt 2>stderr.txt";
    const int raw = std::system(command.c_str());
    RmsdRun r{WEXITSTATUS(raw), read_file("stdout.txt"), read_file("stderr.txt")};
    std::filesystem::remove("stdout.txt");
    std::filesystem::remove("stderr.txt");
    return r;
}

void copy_fixtures() {
    test::copy_files(c_data, {"ethanol1.coord", "ethanol2.coord", "ethanol1.xyz", "water.coord"});
    std::filesystem::copy_file(c_data / "ethanol1.coord", "a_structure_file_name_longer_than_thirty.coord");
}

TEST(RmsdProgram, Comparisons) {
    // Reference for 0.096221: an independent Jacobi diagonalisation of the key
    // matrix gives 0.0962213682791823 A for the ethanol pair.
    const struct {
        const char* args;
        const char* record;
    } cases[] = {
        {"ethanol1.coord ethanol2.coord", "  0.096221\n"},
        {"ethanol2.coord ethanol1.coord", "  0.096221\n"},
        {"ethanol1.xyz ethanol1.coord", "  0.000000\n"},
        {"ethanol1.coord ethanol1.coord", "  0.000000\n"},
        {"ethanol1.coord a_structure_file_name_longer_than_thirty.coord", "  0.000000\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        copy_fixtures();
        const RmsdRun r = run_rmsd(c.args);
        EXPECT_EQ(0, r.status) << c.args;
        EXPECT_EQ("", r.err) << c.args;
        EXPECT_EQ(c.record, read_file(".RMSD")) << c.args;
    }
    ScratchDir dir;
    copy_fixtures();
    EXPECT_EQ(read_file(c_data / "rmsd_ethanol.out"), run_rmsd("ethanol1.coord ethanol2.coord").out);
}

TEST(RmsdProgram, CountMismatchAndMissingFileStopWithoutResult) {
    ScratchDir dir;
    copy_fixtures();
    write_file(".RMSD", "  1.500000\n");  // an earlier result stays as it was
    RmsdRun r = run_rmsd("ethanol1.coord water.coord");
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(read_file(c_data / "rmsd_count_mismatch.out"), r.out);
    EXPECT_EQ("  1.500000\n", read_file(".RMSD"));

    // A missing file is an error of its own, not a count of 0.
    std::filesystem::remove(".RMSD");
    r = run_rmsd("nothere ethanol1.coord");
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("rmsd: nothere: no such file\n", r.err);
    EXPECT_NE(std::string::npos, r.out.find("\n  no input file <nothere> found !! \n"));
    EXPECT_FALSE(std::filesystem::exists("nothere"));
    EXPECT_FALSE(std::filesystem::exists(".RMSD"));
}

TEST(RmsdProgram, MalformedInputIsAnError) {
    ScratchDir dir;
    write_file("gap.coord", "$coord\n 0 0 0 c\n\n 1 1 1 c\n$end\n");
    write_file("short.xyz", "3\ntitle\nC 0 0 0\n");
    RmsdRun r = run_rmsd("gap.coord gap.coord");
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("rmsd: gap.coord, line 3: blank record in the $coord block\n", r.err);
    r = run_rmsd("short.xyz short.xyz");
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(0u, r.err.find("rmsd: short.xyz, line ")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(".RMSD"));
}

}  // namespace
}  // namespace kevra
