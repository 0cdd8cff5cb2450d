// End-to-end: the lock of kevra's working directory where it used to leak.
// A run started with standard input closed, killed by SIGKILL while its QM
// program works on, and the record of its save in the lock file; a lock file
// removed or replaced while a run works, and a save linked, chmod-ed or
// touched meanwhile; the coord of a QM job of a run without coord, killed by
// SIGKILL; a read-only lock file of another user under an NFS client's lock
// rules.

#include <fcntl.h>     // for AT_FDCWD
#include <signal.h>    // for kill, SIGKILL
#include <sys/stat.h>  // for chmod, utimensat
#include <sys/wait.h>  // for WIFEXITED, WEXITSTATUS, WIFSIGNALED, WTERMSIG
#include <unistd.h>    // for readlink

#include <chrono>        // for seconds
#include <filesystem>    // for current_path, directory_iterator, remove, rename, copy_file
#include <map>           // for map
#include <optional>      // for optional
#include <ostream>       // for ostream
#include <sstream>       // for ostringstream
#include <string>        // for string, stoi, to_string
#include <system_error>  // for error_code
#include <vector>        // for vector

#include "common/lockrecord.hpp"  // for LockRecord, CoordKept, FileLook, look_at_file
#include "directory_image.hpp"  // for directory_image
#include "fixture.hpp"          // for place_fixture, expect_coord_as_placed
#include "lock_record.hpp"      // for lock_record, wait_for_change_time_past
#include "program_run.hpp"      // for run_kevra, status_of, OutputFiles, ...
#include "qm_gate.hpp"          // for QmGate
#include "structio/worknames.hpp"  // for c_lockFile, c_coordFile, c_coordSave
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
        std::vector<int> fds = lock_descriptors(pid);
        if (fds.empty()) {
            // The gate's script starts a sleep every 10 ms, and one that is
            // ending has closed its descriptors already: a process that is
            // gone soon after is passed over.  The script itself waits.
            kevra::test::poll_until(
                [&] {
                    fds = lock_descriptors(pid);
                    return !fds.empty() || kevra::test::still_running({pid}).empty();
                },
                std::chrono::seconds(5));
            if (fds.empty() && kevra::test::still_running({pid}).empty()) {
                continue;
            }
        }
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
    // The lock file keeps the killed run's record: the lock file itself and
    // the save, by device, inode and birth time.
    kevra::FileLook lock;
    kevra::FileLook save;
    ASSERT_EQ(0, kevra::look_at_file(kevra::c_lockFile, lock));
    ASSERT_EQ(0, kevra::look_at_file(kevra::c_coordSave, save));
    EXPECT_EQ((kevra::LockRecord{lock.id, kevra::CoordKept::Saved, save.id, {}}),
              kevra::test::lock_record());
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
    const ProgramRun after = run_kevra(dir, c_short);
    EXPECT_EQ(0, after.status);
    EXPECT_EQ("all done.\n", after.err);
    expect_coord_as_placed();
    EXPECT_EQ("", read_file(kevra::c_lockFile));  // the run that ended well left no record
}

/// What becomes of the lock file of a working run.
enum class LockGone { Removed, ReplacedByAnEmptyFile, ReplacedByACopy };

void PrintTo(LockGone g, std::ostream* os) {
    *os << (g == LockGone::Removed                 ? "Removed"
            : g == LockGone::ReplacedByAnEmptyFile ? "ReplacedByAnEmptyFile"
                                                   : "ReplacedByACopy");
}

class LockHolesLockFile : public ::testing::TestWithParam<LockGone> {};

TEST_P(LockHolesLockFile, RemovedOrReplacedDuringARunNeverCallsItEnded) {
    // The lock file of a working run goes, or another takes its place (a
    // copy of it, record and all, too); the next runs lock a file of their
    // own, which holds no record of the save, and cannot tell whether the
    // run that left coord.kevra_save still works: they say so, name what to
    // look for, and touch nothing.  A backup tool's hard link to the save, a
    // chmod or a touch of it changes none of that.  The working run ends as
    // usual and puts coord back.
    const LockGone gone = GetParam();
    const std::string says =
        "kevra: coord.kevra_save exists, but kevra.lock holds no record of it (for example "
        "because the lock file of the run that left it was removed or replaced), so kevra cannot "
        "tell whether a kevra run, or a program it started (orca, brisko, quenna, rmsd), is "
        "still working here: make sure that none is (on every machine that reaches this "
        "directory) before you move anything. If none is, coord holds other bytes (a structure "
        "of that run). coord.kevra_save is your coord: put it back with 'mv coord.kevra_save "
        "coord'. Nothing was changed\n";
    struct SaveChange {
        const char* what;
        void (*change)();
    };
    // One after another: each run finds the save as the ones before left it.
    const SaveChange changes[] = {
        {"as the run left it", [] {}},
        {"hard-linked", [] { fs::create_hard_link(kevra::c_coordSave, "backup.coord"); }},
        {"chmod-ed", [] { ASSERT_EQ(0, ::chmod(kevra::c_coordSave, 0400)); }},
        {"touched", [] { ASSERT_EQ(0, ::utimensat(AT_FDCWD, kevra::c_coordSave, nullptr, 0)); }},
    };
    ScratchDir dir;
    place_fixture();
    const std::string user = read_file("coord");
    const QmGate gate(dir);
    const OutputFiles output(dir, ".first");
    std::vector<std::string> argv{c_kevra};
    argv.insert(argv.end(), c_qmArgs.begin(), c_qmArgs.end());
    const pid_t first = gate.start_held(argv, {gate.search_path()}, output);
    ASSERT_GT(first, 0);
    if (gone == LockGone::Removed) {
        fs::remove(kevra::c_lockFile);
    } else {
        fs::rename(kevra::c_lockFile, "old.lock");
        if (gone == LockGone::ReplacedByACopy) {
            fs::copy_file("old.lock", kevra::c_lockFile);
            ASSERT_TRUE(kevra::test::lock_record().has_value());  // the held run's record
        } else {
            write_file(kevra::c_lockFile, "");
        }
    }
    // The first run after a removal makes the lock file; the ones after it
    // find that one.
    for (const SaveChange& c : changes) {
        SCOPED_TRACE(std::string("the save ") + c.what);
        c.change();
        const std::map<std::string, std::string> held = directory_image();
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

INSTANTIATE_TEST_SUITE_P(Cases, LockHolesLockFile,
                         ::testing::Values(LockGone::Removed, LockGone::ReplacedByAnEmptyFile,
                                           LockGone::ReplacedByACopy),
                         [](const ::testing::TestParamInfo<LockGone>& param) {
                             std::ostringstream name;
                             PrintTo(param.param, &name);
                             return name.str();
                         });

/// What becomes of the coord that the QM job of a run without coord was
/// given, once that run is killed by SIGKILL and its job has ended.
struct LeftCoordCase {
    const char* name;
    void (*change)(const std::string& user);  ///< what the user does then
    bool removed;                             ///< the next run removes it
};

void PrintTo(const LeftCoordCase& c, std::ostream* os) { *os << c.name; }

const LeftCoordCase c_leftCoordCases[] = {
    {"LeftAsItIs", [](const std::string&) {}, true},
    // The user's structure copied over it, in place: still the same file.
    {"WrittenOverByTheUser", [](const std::string& user) { write_file("coord", user); }, false},
    {"ANewFileOfTheUsers",
     [](const std::string& user) {
         fs::remove("coord");
         write_file("coord", user);
     },
     false},
};

class LockHolesLeftCoord : public ::testing::TestWithParam<LeftCoordCase> {};

TEST_P(LockHolesLeftCoord, TheNextRunRemovesOnlyTheKilledRunsOwnCoord) {
    // A -dftb run started without coord writes one for its QM job and is
    // killed there.  The lock file names that coord; the next run removes it,
    // says so and runs from solvent as a run without coord does, leaving
    // none.  A structure the user put there since is kept as the user's.
    const LeftCoordCase& c = GetParam();
    ScratchDir dir;
    kevra::test::copy_files(kevra::test::c_moleculeData, {"solvent"});
    const std::string user = read_file(kevra::test::c_moleculeData / "coord");
    const QmGate gate(dir);
    const OutputFiles output(dir, ".first");
    std::vector<std::string> argv{c_kevra};
    argv.insert(argv.end(), c_qmArgs.begin(), c_qmArgs.end());
    const pid_t first = gate.start_held(argv, {gate.search_path()}, output);
    ASSERT_GT(first, 0);
    const pid_t job = gate.held_group();
    ASSERT_GT(job, 0);
    ASSERT_EQ(0, kill(first, SIGKILL));
    const int status = status_of(first);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;
    kevra::FileLook lock;
    kevra::FileLook coord;
    ASSERT_EQ(0, kevra::look_at_file(kevra::c_lockFile, lock));
    ASSERT_EQ(0, kevra::look_at_file(kevra::c_coordFile, coord));
    const std::optional<kevra::LockRecord> left = kevra::test::lock_record();
    EXPECT_EQ((kevra::LockRecord{lock.id, kevra::CoordKept::RunCoord, coord.id, coord.changed}),
              left);
    ASSERT_TRUE(left.has_value());
    gate.open();
    EXPECT_TRUE(
        kevra::test::poll_until([&] { return kevra::test::running_in_group(job).empty(); }));

    ASSERT_TRUE(
        kevra::test::wait_for_change_time_past(left->changed, dir.path().string() + ".clock"));
    c.change(user);
    const ProgramRun next = run_kevra(dir, c_short);
    EXPECT_EQ(0, next.status);
    if (c.removed) {
        EXPECT_EQ(
            "kevra: removed coord, which an earlier run wrote for its QM job (that run started "
            "without a coord of yours)\n"
            "all done.\n",
            next.err);
        EXPECT_FALSE(fs::exists(fs::symlink_status("coord")));
        // The same report as a run in a directory that never had coord.
        ScratchDir fresh;
        kevra::test::copy_files(kevra::test::c_moleculeData, {"solvent"});
        const ProgramRun plain = run_kevra(fresh, c_short);
        EXPECT_EQ(plain.out, next.out);
    } else {
        EXPECT_EQ("all done.\n", next.err);
        EXPECT_EQ(user, read_file("coord"));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status("coord.kevra_save")));
    EXPECT_EQ("", read_file(kevra::c_lockFile));
}

INSTANTIATE_TEST_SUITE_P(Cases, LockHolesLeftCoord, ::testing::ValuesIn(c_leftCoordCases),
                         [](const ::testing::TestParamInfo<LeftCoordCase>& param) {
                             return std::string(param.param.name);
                         });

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
        EXPECT_EQ("", read_file(kevra::c_lockFile));  // another user's: never written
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
