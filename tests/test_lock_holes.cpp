// End-to-end: the lock of kevra's working directory where it used to leak.
// A run started with standard input closed, killed by SIGKILL while its QM
// program works on; a lock file removed or replaced while a run works; a
// read-only lock file of another user under an NFS client's lock rules.

#include <signal.h>    // for kill, SIGKILL
#include <sys/wait.h>  // for WIFEXITED, WEXITSTATUS, WIFSIGNALED, WTERMSIG
#include <unistd.h>    // for readlink

#include <filesystem>    // for current_path, directory_iterator, remove, rename
#include <map>           // for map
#include <string>        // for string, stoi, to_string
#include <system_error>  // for error_code
#include <vector>        // for vector

#include "directory_image.hpp"  // for directory_image
#include "fixture.hpp"          // for place_fixture, expect_coord_as_placed
#include "program_run.hpp"      // for run_kevra, status_of, OutputFiles, ...
#include "qm_gate.hpp"          // for QmGate
#include "testasserts.hpp"
#include "unprivileged.hpp"     // for Unprivileged

namespace {

namespace fs = std::filesystem;
using kevra::test::directory_image;
using kevra::test::expect_coord_as_placed;
using kevra::test::OutputFiles;
using kevra::test::place_fixture;
using kevra::test::ProgramRun;
using kevra::test::QmGate;
using kevra::test::read_file;
using kevra::test::run_kevra;
using kevra::test::ScratchDir;
using kevra::test::status_of;
using kevra::test::write_file;

constexpr const char* c_kevra = KEVRA_BIN_DIR "/kevra";
/// A short run: half a picosecond of dynamics, a few snapshots.
constexpr const char* c_short = "-time 0.5 -dump 0.2";
const std::vector<std::string> c_qmArgs{"-time", "0.5", "-dump", "0.2", "-dftb"};

const std::string c_busy =
    "kevra: another kevra run, or a program it started, is working in this directory (coord is "
    "kept in coord.kevra_save meanwhile). Nothing was changed\n";

/// The descriptors of process `pid` open on the working directory's
/// kevra.lock.
std::vector<int> lock_descriptors(pid_t pid) {
    const std::string lock = (fs::current_path() / kevra::c_lockFile).string();
    std::vector<int> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        char target[4096];
        const ssize_t n = ::readlink(e.path().c_str(), target, sizeof target);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == lock) {
            found.push_back(std::stoi(e.path().filename().string()));
        }
    }
    return found;
}

TEST(LockHoles, TheQmJobOfARunWithoutStandardInputHoldsTheLockAfterASigkill) {
    // Started with standard input closed, the run's lock file once took
    // descriptor 0, which every program the run starts gets as /dev/null:
    // the QM job held no lock.  Now every process of the job holds it above
    // the standard descriptors, so after a SIGKILL of kevra the next run is
    // kept out until the job ends, and only then told to put coord back.
    ScratchDir dir;
    place_fixture();
    const std::string user = read_file("coord");
    const QmGate gate(dir);
    const OutputFiles output(dir, ".first");
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" <&-", c_kevra};
    argv.insert(argv.end(), c_qmArgs.begin(), c_qmArgs.end());
    const pid_t first = gate.start_held(argv, {gate.search_path()}, output);
    ASSERT_GT(first, 0);
    const pid_t job = gate.held_group();
    ASSERT_GT(job, 0);
    const std::vector<pid_t> held = kevra::test::running_in_group(job);
    ASSERT_FALSE(held.empty());
    for (const pid_t pid : held) {
        const std::vector<int> fds = lock_descriptors(pid);
        EXPECT_FALSE(fds.empty()) << "process " << pid << " of the QM job holds no lock";
        for (const int fd : fds) {
            EXPECT_GT(fd, 2) << "process " << pid;
        }
    }
    const std::vector<int> own = lock_descriptors(first);
    EXPECT_FALSE(own.empty()) << "kevra holds no lock";
    for (const int fd : own) {
        EXPECT_GT(fd, 2) << "kevra";
    }

    ASSERT_EQ(0, kill(first, SIGKILL));
    const int status = status_of(first);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;
    const std::map<std::string, std::string> killed = directory_image();
    const ProgramRun meanwhile = run_kevra(dir, c_short);
    EXPECT_EQ(2, meanwhile.status);
    EXPECT_EQ(c_busy, meanwhile.err);
    EXPECT_EQ(killed, directory_image());
    EXPECT_EQ(user, read_file("coord.kevra_save"));

    gate.open();
    EXPECT_TRUE(kevra::test::poll_until([&] { return kevra::test::running_in_group(job).empty(); }));
    const ProgramRun next = run_kevra(dir, c_short);
    EXPECT_EQ(2, next.status);
    EXPECT_EQ(
        "kevra: coord.kevra_save exists: an earlier run ended before it could put coord back, and "
        "coord holds other bytes (a structure of that run). coord.kevra_save is your coord: put "
        "it back with 'mv coord.kevra_save coord'. Nothing was changed\n",
        next.err);
    fs::rename("coord.kevra_save", "coord");
    expect_coord_as_placed();
}

TEST(LockHoles, ALockFileRemovedOrReplacedDuringARunNeverCallsItEnded) {
    // The lock file of a working run goes; the next runs lock a file of
    // their own and cannot tell whether the run that left coord.kevra_save
    // still works: they say so, name what to look for, and touch nothing.
    // The working run ends as usual and puts coord back.
    const std::string says =
        "kevra: coord.kevra_save exists, but kevra.lock is newer than it (the lock file of the "
        "run that left it was removed or replaced), so kevra cannot tell whether a kevra run, or "
        "a program it started (orca, brisko, quenna, rmsd), is still working here: make sure "
        "that none is (on every machine that reaches this directory) before you move anything. "
        "If none is, coord holds other bytes (a structure of that run). coord.kevra_save is your "
        "coord: put it back with 'mv coord.kevra_save coord'. Nothing was changed\n";
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        ScratchDir dir;
        place_fixture();
        const std::string user = read_file("coord");
        const QmGate gate(dir);
        const OutputFiles output(dir, ".first");
        std::vector<std::string> argv{c_kevra};
        argv.insert(argv.end(), c_qmArgs.begin(), c_qmArgs.end());
        const pid_t first = gate.start_held(argv, {gate.search_path()}, output);
        ASSERT_GT(first, 0);
        if (replaced) {
            fs::rename(kevra::c_lockFile, "old.lock");
            write_file(kevra::c_lockFile, "");
        } else {
            fs::remove(kevra::c_lockFile);
        }
        const std::map<std::string, std::string> held = directory_image();
        // The first run after the removal makes the lock file; the one after
        // it finds that one, newer than the save.
        for (const char* which : {"the next run", "the run after it"}) {
            SCOPED_TRACE(which);
            const ProgramRun next = run_kevra(dir, c_short);
            EXPECT_EQ(2, next.status);
            EXPECT_EQ(says, next.err);
            EXPECT_EQ("", next.out);
            EXPECT_EQ(held, directory_image());
            EXPECT_EQ(user, read_file("coord.kevra_save"));
        }
        gate.open();
        const int status = status_of(first);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(output.err);
        EXPECT_EQ("all done.\n", read_file(output.err));
        expect_coord_as_placed();
    }
}

TEST(LockHoles, ALockFileThatCannotBeOpenedForWritingIsNamedAsTheCause) {
    // Another user's read-only kevra.lock: a local file system locks it
    // opened for reading; an NFS client locks only what is open for
    // writing, and the run, working without a lock, says why.
    for (const std::string rules : {"", "nfs"}) {
        SCOPED_TRACE("lock rules: " + (rules.empty() ? std::string("local") : rules));
        ScratchDir dir;
        const kevra::test::Unprivileged user;
        if (const std::string why = user.unavailable(c_kevra); !why.empty()) {
            GTEST_SKIP() << why;
        }
        place_fixture();
        write_file(kevra::c_lockFile, "");
        fs::permissions(kevra::c_lockFile,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        user.open_working_directory();
        const std::string env =
            rules.empty() ? "" : "LD_PRELOAD='" LOCK_RULES_LIB "' LOCK_RULES=" + rules + " ";
        const ProgramRun run = kevra::test::run_captured(
            dir, env + user.shell_words() + c_kevra + " " + c_short);
        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_EQ(std::string(rules.empty() ? ""
                                            : "kevra: working without a lock: kevra.lock cannot "
                                              "be opened for writing (Permission denied), so a "
                                              "second kevra run started here is not kept out\n") +
                      "all done.\n",
                  run.err);
        expect_coord_as_placed();
    }
}

}  // namespace
