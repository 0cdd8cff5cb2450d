// Standard output that cannot be written -- a reader that quits early, a
// full device -- is an output error of the three programs: status 2, a
// message naming standard output, the user's coord back, no result claimed.

#include <filesystem>  // for copy_file, create_symlink, exists
#include <string>      // for string

#include "program_run.hpp"  // for run_captured, files_here
#include "testasserts.hpp"

namespace {

namespace fs = std::filesystem;
using kevra::test::read_file;
using kevra::test::ScratchDir;

struct OutputCase {
    const char* what;
    const char* command;  ///< writes the program's stderr to p.err and its status to p.status
    bool linked_coord;    ///< coord a link to a file of the user's
    const char* err;
};

TEST(OutputErrors, EndTheRunWithStatusTwoAndTheFilesBack) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    const OutputCase cases[] = {
        {"reader gone at once", "{ kevra -time 1 -dump 0.1 2>p.err; echo $? >p.status; } | true",
         false, "kevra: standard output: Broken pipe\n"},
        {"reader gone after a line, QM run, linked coord",
         "{ kevra -time 1 -dump 0.1 -dftb 2>p.err; echo $? >p.status; } | head -1", true,
         "kevra: standard output: Broken pipe\n"},
        {"kevra, full device", "kevra -time 0.05 -dump 0.5 >/dev/full 2>p.err; echo $? >p.status",
         false, "kevra: standard output: No space left on device\n"},
        {"kevra -h, full device", "kevra -h >/dev/full 2>p.err; echo $? >p.status", false,
         "kevra: standard output: No space left on device\n"},
        {"rmsd, full device", "rmsd coord coord >/dev/full 2>p.err; echo $? >p.status", false,
         "rmsd: standard output: No space left on device\n"},
        {"tolmic, full device", "tolmic coord coord >/dev/full 2>p.err; echo $? >p.status", false,
         "tolmic: standard output: No space left on device\n"},
    };
    const fs::path data = fs::path(KEVRA_E2E_DATA) / "kevra";
    const std::string coord = read_file(data / "coord");
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        fs::copy_file(data / "solvent", "solvent");
        if (c.linked_coord) {
            fs::create_directory("mine");
            fs::copy_file(data / "coord", "mine/start.coord");
            fs::create_symlink("mine/start.coord", "coord");
        } else {
            fs::copy_file(data / "coord", "coord");
        }
        kevra::test::run_captured(dir, "PATH='" KEVRA_SOURCE_DIR "/tests/standins':'" KEVRA_BIN_DIR
                                       "':\"$PATH\"; { " +
                                           std::string(c.command) + "; }");
        EXPECT_EQ("2\n", read_file("p.status"));
        EXPECT_EQ(c.err, read_file("p.err"));
        EXPECT_EQ(coord, read_file("coord"));
        if (c.linked_coord) {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status("coord")));
            EXPECT_EQ(coord, read_file("mine/start.coord"));
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status("coord.kevra_save")));
        EXPECT_FALSE(fs::exists(".RMSD"));
        EXPECT_FALSE(fs::exists("tmpcoord1"));
    }
}

}  // namespace
