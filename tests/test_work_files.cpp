// Work-file names taken by something else, and a disk that fills up during a
// run: kevra, tolmic and rmsd write their work files only as regular files of
// their own.  A symbolic link in a work file's place is replaced, its target
// never written; a FIFO, socket or device there is refused (status 2, coord
// put back) and never opened, so nothing waits for a reader; a write that
// fails leaves no partial file.

#include <filesystem>  // for copy_file, create_symlink, symlink_status, remove
#include <functional>  // for function
#include <map>         // for map
#include <string>      // for string
#include <vector>      // for vector

#include "directory_image.hpp"  // for directory_image, names_in
#include "fixture.hpp"          // for place_fixture, place_compare_fixture, expect_coord_as_placed
#include "program_run.hpp"      // for ProgramRun, run_program, run_captured
#include "special_files.hpp"    // for make_fifo, make_socket, make_device_node
#include "testasserts.hpp"

namespace {

namespace fs = std::filesystem;
using kevra::test::directory_image;
using kevra::test::ProgramRun;
using kevra::test::read_file;
using kevra::test::ScratchDir;
using kevra::test::write_file;

enum class Fixture { Kevra, Compare };

/// One program run: the program of build/bin and its arguments, and the
/// files it starts from.
struct Job {
    std::vector<std::string> argv;
    Fixture fixture;
};

const Job c_ffRun{{"kevra", "-time", "0.05", "-dump", "0.5"}, Fixture::Kevra};
// ORCA single points and optimisations (stand-ins), rmsd comparisons.
const Job c_qmRun{{"kevra", "-time", "0.05", "-dump", "0.5", "-hf3cO"}, Fixture::Kevra};
const Job c_tolmic{{"tolmic", "ethanol1.coord", "ethanol2.coord"}, Fixture::Compare};
const Job c_rmsd{{"rmsd", "ethanol1.coord", "ethanol2.coord"}, Fixture::Compare};

void place_fixture(Fixture f) {
    if (f == Fixture::Kevra) {
        kevra::test::place_fixture();
    } else {
        kevra::test::place_compare_fixture();
    }
}

/// Runs `job` in the current directory with the stand-ins and the built
/// programs first on PATH.  A run that does not end in time is ended and
/// counts as a failure: the guard against a run that waits on a FIFO.
ProgramRun run_guarded(const ScratchDir& dir, const Job& job) {
    std::vector<std::string> argv = job.argv;
    argv[0] = KEVRA_BIN_DIR "/" + argv[0];
    return kevra::test::run_program(dir, argv, {kevra::test::standin_search_path()});
}

/// Runs `job` in a fresh directory where `make` has put something that is no
/// regular file at `name`: the run is refused with `err` and status 2, what
/// was there stays, and coord is back.
void expect_refused(const Job& job, const std::string& name,
                    const std::function<bool(const std::string&)>& make, const std::string& err) {
    ScratchDir dir;
    place_fixture(job.fixture);
    const std::string coord = read_file("coord");
    ASSERT_TRUE(make(name));
    const auto kind = fs::symlink_status(name).type();
    const ProgramRun run = run_guarded(dir, job);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ(err, run.err);
    EXPECT_EQ(kind, fs::symlink_status(name).type());
    kevra::test::expect_coord_as_placed(kevra::test::Coord::File, coord);
}

/// What follows the refusal of a work file of the kevra runs: what the
/// structure files hold when it comes, for the first snapshot, a trajectory
/// of the annealing, a QM job and the refined report.
const std::string c_inputLeft = "kevra: scoord.0 is the optimised input\n";
const std::string c_snapshotsLeft =
    "kevra: scoord.0 is the optimised input and scoord.1 to scoord.39 unoptimised snapshots of the "
    "dynamics\n";
const std::string c_ffKept = "kevra: scoord.1 is the only force-field conformer\n";
const std::string c_refinedLeft = "kevra: scoord.1 is the only refined conformer\n";

TEST(WorkFiles, FifoInAWorkFilesPlaceIsRefusedAndNothingWaits) {
    const struct {
        const char* fifo;
        Job job;
        std::string err;
    } cases[] = {
        {"scoord.1", c_ffRun,
         "kevra: scoord.1: cannot open for writing (it is a FIFO, not a regular file)\n" +
             c_inputLeft},
        {"zelta.trj.2", c_ffRun,
         "kevra: zelta.trj.2: cannot open for writing (it is a FIFO, not a regular file)\n" +
             c_snapshotsLeft},
        {"inp", c_qmRun,
         "kevra: inp: cannot open for writing (it is a FIFO, not a regular file)\n" + c_ffKept},
        {"kevra_qm.out", c_qmRun,
         "kevra: kevra_qm.out: cannot open for writing (it is a FIFO, not a regular file)\n" +
             c_ffKept},
        {"tmpcoord1", c_qmRun,
         "kevra: tmpcoord1: cannot open for writing (it is a FIFO, not a regular file)\n" +
             c_refinedLeft},
        {"tmpcoord2", c_tolmic,
         "tolmic: tmpcoord2: cannot open for writing (it is a FIFO, not a regular file)\n"},
        {".RMSD", c_rmsd,
         "rmsd: .RMSD: cannot open for writing (it is a FIFO, not a regular file)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fifo);
        expect_refused(c.job, c.fifo, &kevra::test::make_fifo, c.err);
    }
}

/// The message of a run of `job` refused for `what` (e.g. "a socket") at `name`.
std::string refusal(const Job& job, const std::string& name, const std::string& what) {
    return job.argv[0] + ": " + name + ": cannot open for writing (it is " + what +
           ", not a regular file)\n";
}

TEST(WorkFiles, SocketInAWorkFilesPlaceIsRefusedAndKept) {
    const struct {
        const char* name;
        Job job;
        std::string after;  // what follows the refusal
    } cases[] = {
        {"scoord.1", c_ffRun, c_inputLeft}, {"inp", c_qmRun, c_ffKept}, {".RMSD", c_rmsd, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(c.job, c.name, &kevra::test::make_socket,
                       refusal(c.job, c.name, "a socket") + c.after);
    }
}

TEST(WorkFiles, DeviceInAWorkFilesPlaceIsRefusedAndKept) {
    // Nodes of the test's own, harmless even if a program opened them; only
    // root may make them.
    using kevra::test::DeviceNode;
    if (!kevra::test::device_nodes_allowed()) {
        GTEST_SKIP() << "device nodes can be made only by root, where the system allows it";
    }
    const struct {
        const char* what;
        DeviceNode kind;
        const char* name;
        Job job;
        std::string after;  // what follows the refusal
    } cases[] = {
        {"a character device", DeviceNode::Character, "zelta.trj.2", c_ffRun, c_snapshotsLeft},
        {"a character device", DeviceNode::Character, "tmpcoord2", c_tolmic, ""},
        {"a block device", DeviceNode::Block, "scoord.0", c_ffRun, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " named " + c.name);
        const DeviceNode kind = c.kind;
        expect_refused(
            c.job, c.name,
            [kind](const std::string& name) { return kevra::test::make_device_node(name, kind); },
            refusal(c.job, c.name, c.what) + c.after);
    }
}

TEST(WorkFiles, LinkInAWorkFilesPlaceIsReplacedAndItsTargetKept) {
    const struct {
        const char* what;
        Job job;
        std::vector<const char*> links;
    } cases[] = {
        {"force-field run", c_ffRun, {"scoord.0", "scoord.3", "zelta.trj.4"}},
        {"QM run",
         c_qmRun,
         {"inp", "ORCA.XYZ", "kevra_qm.out", "tmpcoord1", "tmpcoord_kevra.1", ".RMSD"}},
        {"tolmic", c_tolmic, {"tmpcoord1", "tmpcoord2", ".RMSD"}},
        {"rmsd", c_rmsd, {".RMSD"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The run in a directory of its own, and every file it leaves.
        ScratchDir plain_dir;
        place_fixture(c.job.fixture);
        const ProgramRun plain = run_guarded(plain_dir, c.job);
        ASSERT_EQ(0, plain.status) << plain.err;
        const std::map<std::string, std::string> plain_files = directory_image();

        // The same run with the links in place, all to one file outside the
        // directory.
        ScratchDir dir;
        place_fixture(c.job.fixture);
        const std::string target = dir.path().string() + ".target";
        const std::string users = "the user's own file\n";
        write_file(target, users);
        for (const char* name : c.links) {
            fs::create_symlink(target, name);
        }
        const ProgramRun run = run_guarded(dir, c.job);
        EXPECT_EQ(users, read_file(target));
        fs::remove(target);
        EXPECT_EQ(0, run.status);
        EXPECT_EQ(plain.err, run.err);
        EXPECT_EQ(plain.out, run.out);
        // The same files, none of them a link, with the plain run's bytes
        // (named, not printed: some are large).
        const std::map<std::string, std::string> files = directory_image();
        EXPECT_EQ(kevra::test::names_in(plain_files), kevra::test::names_in(files));
        for (const auto& [name, image] : files) {
            const auto plain_file = plain_files.find(name);
            EXPECT_TRUE(plain_file != plain_files.end() && plain_file->second == image)
                << name << " differs from the plain run's (a link, or other bytes)";
        }
    }
}

TEST(WorkFiles, FullDiskLeavesNoPartialFileAndPutsCoordBack) {
    // A file-size limit stands in for the full disk: past it a write fails
    // with EFBIG ("File too large"); kevra ignores SIGXFSZ itself.  The limit
    // is in blocks of 512 bytes; standard output goes to /dev/null, so that
    // only the files of the run meet it.
    // The user's coord is small, so that its save fits.
    const struct {
        int blocks;
        const char* file;  ///< the file whose write fails
        std::string after;  ///< what follows the error
    } cases[] = {
        {1, "scoord.0", ""},  // the optimized input structure: 812 bytes
        // the equilibration's trajectory: 510 kB
        {4, "zelta.trj",
         "kevra: scoord.0 is the optimised input and scoord.1 to scoord.5 unoptimised snapshots of "
         "the dynamics\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ScratchDir dir;
        place_fixture(Fixture::Kevra);
        write_file("coord", "the user's coord\n");
        const ProgramRun run = kevra::test::run_captured(
            dir, "(ulimit -f " + std::to_string(c.blocks) +
                     "; exec '" KEVRA_BIN_DIR "/kevra' -time 0.05 -dump 0.5 >/dev/null)");
        EXPECT_EQ(2, run.status);
        EXPECT_EQ("kevra: " + std::string(c.file) + ": cannot write (File too large)\n" + c.after,
                  run.err);
        EXPECT_FALSE(fs::exists(c.file));
        EXPECT_EQ("the user's coord\n", read_file("coord"));
        EXPECT_FALSE(fs::exists("coord.kevra_save"));
        // What is left of the run (the structures written before) is whole.
        kevra::test::expect_whole_structure_files();
    }
}

}  // namespace
