// End-to-end: what a test starts does not outlive it.  A test binary that is
// killed while it holds a kevra run at a QmGate leaves no process of that run
// behind: kevra dies with the test that started it, the gate's script ends
// when the test that made the gate is gone, and with it the QM shell.  A run
// that does not end within its wait bound is ended with all it started.

#include <signal.h>     // for kill, SIGKILL
#include <sys/prctl.h>  // for prctl, PR_SET_CHILD_SUBREAPER
#include <sys/wait.h>   // for waitpid, WIFSIGNALED, WTERMSIG, WNOHANG
#include <unistd.h>     // for pid_t

#include <algorithm>   // for replace
#include <chrono>      // for seconds
#include <cstdlib>     // for getenv
#include <filesystem>  // for copy_file, create_directory, exists, read_symlink, rename
#include <sstream>     // for istringstream
#include <string>      // for string, to_string
#include <vector>      // for vector

#include "fixture.hpp"      // for place_fixture
#include "processes.hpp"    // for running_in_group, running_in_groups
#include "program_run.hpp"  // for start_program, poll_until, OutputFiles
#include "qm_gate.hpp"      // for QmGate
#include "testasserts.hpp"  // for ScratchDir, read_file, write_file

namespace {

namespace fs = std::filesystem;
using kevra::test::OutputFiles;
using kevra::test::poll_until;
using kevra::test::read_file;
using kevra::test::running_in_group;
using kevra::test::ScratchDir;

/// A short QM run, held at its first QM program by a QmGate.
const std::vector<std::string> c_heldArgv{KEVRA_BIN_DIR "/kevra", "-time", "0.5", "-dump", "0.2",
                                          "-dftb"};

/// Names the file where the helper test reports what it holds; the helper
/// runs only when it is set.
constexpr const char* c_reportVar = "KEVRA_HELD_RUN_REPORT";

/// A kevra run of the fixture molecule in a scratch directory of its own,
/// held at a QmGate in its QM phase: `kevra` its pid and `group` the held QM
/// program's process group, each -1 when the run never got there.
struct HeldKevra {
    ScratchDir dir;
    bool placed = (kevra::test::place_fixture(), true);
    kevra::test::QmGate gate{dir};
    OutputFiles output{dir};
    pid_t kevra = gate.start_held(c_heldArgv, {gate.search_path()}, output);
    pid_t group = kevra > 0 ? gate.held_group() : -1;
};

/// Started by HeldRun.NothingOutlivesAKilledTest in a test binary of its
/// own, which that test then kills: holds a kevra run at a gate, writes
/// "<kevra's pid> <the held QM program's group>" to the report file and
/// waits.  Disabled, and skipped when it is run without the report file.
TEST(HeldRunHelper, DISABLED_HoldsARunUntilKilled) {
    const char* report = std::getenv(c_reportVar);
    if (report == nullptr) {
        GTEST_SKIP() << "only HeldRun.NothingOutlivesAKilledTest runs this";
    }
    const HeldKevra held;
    const pid_t kevra = held.kevra;
    const pid_t group = held.group;
    ASSERT_GT(kevra, 0);
    ASSERT_GT(group, 0);
    const std::string part = std::string(report) + ".part";
    kevra::test::write_file(part, std::to_string(kevra) + " " + std::to_string(group) + "\n");
    fs::rename(part, report);
    poll_until([] { return false; }, std::chrono::seconds(60));
    FAIL() << "the test that started this one did not kill it";
}

/// For its lifetime, the processes orphaned below this one become its
/// children (instead of init's), and it reaps those that ended at the end,
/// so that none is left as a zombie where init does not reap.
class OrphansReaped {
public:
    OrphansReaped() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    OrphansReaped(const OrphansReaped&) = delete;
    OrphansReaped& operator=(const OrphansReaped&) = delete;
    ~OrphansReaped() {
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
};

/// A started program that is killed (SIGKILL) and reaped on every way out
/// of a test.
class Killed {
public:
    explicit Killed(pid_t pid) : pid_(pid) {}
    Killed(const Killed&) = delete;
    Killed& operator=(const Killed&) = delete;
    ~Killed() { kill_and_wait(); }
    /// Kills the program and returns its wait status.
    int kill_and_wait() {
        int status = -1;
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        return status;
    }

private:
    pid_t pid_;
};

TEST(HeldRun, NothingOutlivesAKilledTest) {
    ScratchDir dir;
    // The helper's scratch directories go below this one: killed, it cannot
    // remove them itself.
    fs::create_directory("tmp");
    const std::string report = (dir.path() / "held").string();
    const OrphansReaped orphans_reaped;
    const OutputFiles output(dir, ".helper");
    const pid_t helper = kevra::test::start_program(
        {fs::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=HeldRunHelper.DISABLED_HoldsARunUntilKilled",
         "--gtest_also_run_disabled_tests"},
        {std::string(c_reportVar) + "=" + report, "TMPDIR=" + (dir.path() / "tmp").string()},
        output.out, output.err);
    ASSERT_GT(helper, 0);
    Killed helper_killed(helper);
    poll_until([&] { return fs::exists(report) || running_in_group(helper).empty(); });
    ASSERT_TRUE(fs::exists(report)) << "the helper held no run:\n"
                                    << read_file(output.out) << read_file(output.err);
    pid_t kevra = -1;
    pid_t group = -1;
    std::istringstream(read_file(report)) >> kevra >> group;
    ASSERT_GT(kevra, 0);
    ASSERT_GT(group, 0);
    ASSERT_FALSE(kevra::test::running_in_groups({kevra, group}).empty());

    const int status = helper_killed.kill_and_wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;

    // kevra, orphaned, is this process's child now: it died by its death
    // signal, not at its own end (which it would reach once the QM program
    // ended).  The QM shell and the gate's script ended with the helper,
    // well before the gate's own deadline.
    int kevra_status = 0;
    const bool kevra_ended =
        poll_until([&] { return ::waitpid(kevra, &kevra_status, WNOHANG) == kevra; },
                   std::chrono::seconds(20));
    EXPECT_TRUE(kevra_ended && WIFSIGNALED(kevra_status) && WTERMSIG(kevra_status) == SIGKILL)
        << (kevra_ended ? "kevra's wait status " + std::to_string(kevra_status)
                        : std::string("kevra still runs"));
    const auto none_left = [&] { return kevra::test::running_in_groups({kevra, group}).empty(); };
    const bool ended = poll_until(none_left, std::chrono::seconds(20));
    std::string left;
    for (const pid_t pid : kevra::test::running_in_groups({kevra, group})) {
        std::string command = read_file("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        left += "\n" + std::to_string(pid) + ": " + command;
    }
    if (!ended) {
        ::kill(-kevra, SIGKILL);
        ::kill(-group, SIGKILL);
        poll_until(none_left, std::chrono::seconds(10));
    }
    EXPECT_TRUE(ended) << "still running:" << left;
}

TEST(HeldRun, TheGuardEndsTheRunWithAllItStarted) {
    // A run that does not end within its wait bound -- here one held in its
    // QM phase, whose QM program runs in a process group of its own -- is
    // ended by the guard with everything it started, and reaped.
    const HeldKevra held;
    const pid_t kevra = held.kevra;
    const pid_t group = held.group;
    ASSERT_GT(kevra, 0);
    ASSERT_GT(group, 0);
    EXPECT_NE(group, kevra);
    ASSERT_FALSE(running_in_group(group).empty());

    EXPECT_FALSE(kevra::test::wait_program(kevra, std::chrono::seconds(1)).has_value());
    // Reaped: no child of this name is left to wait for.
    EXPECT_EQ(-1, ::waitpid(kevra, nullptr, WNOHANG));
    EXPECT_EQ(std::vector<pid_t>{}, kevra::test::running_in_groups({kevra, group}));
}

}  // namespace
