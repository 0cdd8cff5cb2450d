// Standard output that cannot be written -- a reader that quits early, a
// full device -- is an output error of the three programs: status 2, a
// message naming standard output, the user's coord back, no result claimed.

#include <filesystem>  // for copy_file, create_symlink, exists
#include <string>      // for string

#include "fixture.hpp"      // for Coord, place_fixture, expect_coord_as_placed
#include "program_run.hpp"  // for run_captured
#include "testasserts.hpp"

namespace {

namespace fs = std::filesystem;
using kevra::test::Coord;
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
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const Coord placed = c.linked_coord ? Coord::Link : Coord::File;
        kevra::test::place_fixture(placed);
        kevra::test::run_captured(dir, "PATH='" KEVRA_SOURCE_DIR "/tests/standins':'" KEVRA_BIN_DIR
                                       "':\"$PATH\"; { " +
                                           std::string(c.command) + "; }");
        EXPECT_EQ("2\n", read_file("p.status"));
        EXPECT_EQ(c.err, read_file("p.err"));
        kevra::test::expect_coord_as_placed(placed);
        EXPECT_FALSE(fs::exists(".RMSD"));
        EXPECT_FALSE(fs::exists("tmpcoord1"));
    }
}

// With both streams in one file (how jobs run on a cluster) a message stands
// after the report that came before it, so an error is the last thing in the
// log: the log is the report and then the messages, exactly as they read when
// the streams go to separate files (kevra's error followed by what its
// structure files hold).  The error is a line of its own that
// starts with the program's name, also where the report had left its last
// line open.  The cases fail after output that is still buffered, some after
// a command whose shell wrote to standard error.
TEST(OutputErrors, AnErrorIsTheLastThingInALogOfBothStreams) {
    const fs::path data = kevra::test::c_moleculeData;
    const std::string bin = KEVRA_BIN_DIR;
    const struct {
        const char* what;
        bool cut;             // solvent ends after its atoms
        std::string command;  // run with the built programs and the stand-ins first on PATH
        std::string last;     // the last lines of the log
    } cases[] = {
        {"kevra, a force field that ends early", true, "kevra -time 1 -dump 0.1",
         "kevra: solvent, line 13: expected 5 values, found 0"},
        {"kevra -enan with an rmsd that cannot start", false,
         "PATH='" KEVRA_SOURCE_DIR "/tests/standins/no_interpreter':'" KEVRA_SOURCE_DIR
         "/tests/standins':/usr/bin:/bin '" + bin +
             "/kevra' -time 1 -dump 0.1 -enan",
         "kevra: .RMSD: not written by \"rmsd   scoord.1    scoord.0 >/dev/null\" (the command "
         "could not be found: status 127)\n"
         "kevra: scoord.0 is the optimised input, scoord.1 to scoord.36 optimised snapshots of the "
         "dynamics and scoord.37 to scoord.198 unoptimised snapshots of the equilibration"},
        {"rmsd, a file missing", false, "rmsd ok.coord missing.coord",
         "rmsd: missing.coord: no such file"},
        // The reader's "reading..." has no line end of its own; the report's
        // line is ended before the message.
        {"rmsd, a malformed file", false, "rmsd ok.coord bad.coord",
         "rmsd: bad.coord, line 2: 'x' is not a number"},
        {"rmsd, a directory for a file", false, "rmsd dir ok.coord",
         "rmsd: dir: cannot open (a directory)"},
        {"tolmic, a directory for a file", false, "tolmic dir ok.coord",
         "tolmic: dir: cannot open (a directory)"},
        {"tolmic without rmsd", false, "PATH=/usr/bin:/bin '" + bin + "/tolmic' ok.coord ok.coord",
         "tolmic: .RMSD: not written by \"rmsd tmpcoord1 tmpcoord2 >/dev/null\" (the command "
         "could not be found: status 127)"},
    };
    const std::string solvent = read_file(data / "solvent");
    std::size_t atoms_end = 0;  // the atoms of the force field, without its terms: 12 records
    for (int k = 0; k < 12; ++k) {
        atoms_end = solvent.find('\n', atoms_end) + 1;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kevra::test::ProgramRun apart;
        std::string log;
        for (const bool together : {false, true}) {
            ScratchDir dir;
            kevra::test::write_file("solvent", c.cut ? solvent.substr(0, atoms_end) : solvent);
            fs::copy_file(data / "coord", "coord");
            kevra::test::write_file("ok.coord", "$coord\n 0 0 0 c\n 2.5 0 0 o\n$end\n");
            kevra::test::write_file("bad.coord", "$coord\n 0 0 x c\n 2.5 0 0 o\n$end\n");
            fs::create_directory("dir");
            const std::string command =
                "PATH='" KEVRA_SOURCE_DIR "/tests/standins':'" + bin + "':\"$PATH\"; " + c.command;
            if (together) {
                kevra::test::run_captured(dir, "{ " + command + "; } >log 2>&1; true");
                log = read_file("log");
            } else {
                apart = kevra::test::run_captured(dir, command);
            }
        }
        EXPECT_EQ(2, apart.status);
        EXPECT_FALSE(apart.err.empty());
        EXPECT_EQ(apart.out + apart.err, log);
        ASSERT_GT(log.size(), c.last.size());
        const std::size_t tail = log.size() - c.last.size() - 1;
        EXPECT_EQ(c.last + "\n", log.substr(tail));
        EXPECT_TRUE(tail == 0 || log[tail - 1] == '\n') << log;
    }
}

}  // namespace
