// The stop handler, the signal block and the shell runner: what the child of
// the runner starts with, and what a stop signal does to a running program.
#include "common/shellcommand.hpp"
#include "common/stopsignals.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>         // for open
#include <signal.h>        // for raise, kill, sigaction, SIGRTMIN, SIGRTMAX
#include <string.h>        // for strsignal, sigabbrev_np
#include <sys/resource.h>  // for setrlimit, RLIMIT_CORE
#include <sys/wait.h>      // for WIFEXITED, WEXITSTATUS
#include <unistd.h>    // for getpid, gettid, getpgrp, close, dup, dup2

#include <cstdint>     // for uint64_t
#include <cstdio>      // for fprintf
#include <cstdlib>     // for exit
#include <filesystem>  // for exists
#include <utility>     // for pair
#include <string>      // for string, to_string
#include <thread>      // for thread
#include <vector>      // for vector

#include "program_run.hpp"       // for poll_until, proc_stat, running_in_group
#include "stop_signal_list.hpp"  // for stop_signal_list, is_listed_stop_signal
#include "testasserts.hpp"  // for ScratchDir, read_file, write_file

namespace kevra {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScratchDir;

/// A test name for a signal: SIGTERM, or SIGRT36 for a real-time one, which
/// has no abbreviation.
std::string signal_test_name(int sig) {
    const char* abbrev = sigabbrev_np(sig);
    return "SIG" + (abbrev != nullptr ? std::string(abbrev) : "RT" + std::to_string(sig));
}

bool blocked(int sig) {
    sigset_t now;
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    return sigismember(&now, sig) == 1;
}

TEST(StopSignalSet, EndingSignalsButThoseOfFaultsToolsAndFailedWrites) {
    const struct {
        int sig;
        bool stop;
    } cases[] = {
        {SIGINT, true},     {SIGTERM, true},    {SIGHUP, true},    {SIGQUIT, true},
        {SIGUSR1, true},    {SIGUSR2, true},    {SIGALRM, true},   {SIGXCPU, true},
        {SIGPWR, true},     {SIGSTKFLT, true},  {SIGIO, true},     {SIGRTMIN, true},
        {SIGRTMAX, true},   {SIGPROF, false},   {SIGVTALRM, false}, {SIGTRAP, false},
        {SIGSEGV, false},   {SIGBUS, false},    {SIGFPE, false},   {SIGILL, false},
        {SIGSYS, false},    {SIGABRT, false},   {SIGPIPE, false},  {SIGXFSZ, false},
        {SIGKILL, false},   {SIGSTOP, false},   {SIGCHLD, false},  {SIGTSTP, false},
        {SIGWINCH, false},  {SIGRTMIN - 1, false},
    };
    const sigset_t set = stop_signal_set();
    for (const auto& c : cases) {
        EXPECT_EQ(c.stop, sigismember(&set, c.sig) == 1) << signal_test_name(c.sig);
    }
}

TEST(StopSignalBlock, BlocksTheStopSignalsAndGivesBackTheMaskBefore) {
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    sigset_t hup;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &hup, nullptr);  // blocked already before the scope
    {
        const StopSignalBlock block;
        // Every stop signal, the real-time ones to SIGRTMAX included, and no
        // other (SIGPROF, SIGSEGV, SIGPIPE, SIGCHLD, ...).
        for (int sig = 1; sig <= SIGRTMAX; ++sig) {
            const bool was_blocked = sigismember(&before, sig) == 1;
            EXPECT_EQ(test::is_listed_stop_signal(sig) || was_blocked, blocked(sig))
                << "signal " << sig << " (" << strsignal(sig) << ")";
        }
    }
    EXPECT_FALSE(blocked(SIGINT));
    EXPECT_FALSE(blocked(SIGTERM));
    EXPECT_FALSE(blocked(SIGQUIT));
    EXPECT_FALSE(blocked(SIGUSR1));
    EXPECT_FALSE(blocked(SIGRTMAX));
    EXPECT_TRUE(blocked(SIGHUP));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TEST(RunShellCommand, ChildHasItsOwnGroupDefaultSignalsAndTheTextAsGiven) {
    ScratchDir dir;
    // The caller ignores SIGINT and blocks the stop signals; the child
    // inherits neither.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old {};
    sigaction(SIGINT, &ignore, &old);
    int status = -1;
    {
        const StopSignalBlock block;
        status = run_shell_command(
            "echo $$ >shell.pid; cat /proc/self/stat >stat.txt; "
            "grep -E '^Sig(Blk|Ign)' /proc/self/status >signals.txt; "
            "printf '%s|\\n' \"two  blanks\" >text.txt; exit 3").wait_status;
    }
    sigaction(SIGINT, &old, nullptr);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(3, WEXITSTATUS(status));
    char state = 0;
    int group = -1;
    ASSERT_TRUE(test::proc_stat("stat.txt", state, group));
    EXPECT_EQ(std::stoi(read_file("shell.pid")), group);  // the shell leads a group of its own
    EXPECT_NE(getpgrp(), group);
    // Blocked and ignored signals of the child, as /proc shows them in hex
    // (bit n - 1 for signal n): none of 1 to 31 nor of the real-time ones;
    // the C library's own signals between them are its business.
    std::uint64_t ours = 0x7fffffffu;
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        ours |= std::uint64_t{1} << (sig - 1);
    }
    const std::string signals = read_file("signals.txt");
    ASSERT_EQ(0u, signals.rfind("SigBlk:\t", 0)) << signals;
    const auto ign = signals.find("\nSigIgn:\t");
    ASSERT_NE(std::string::npos, ign) << signals;
    EXPECT_EQ(0u, std::stoull(signals.substr(8), nullptr, 16) & ours) << signals;
    EXPECT_EQ(0u, std::stoull(signals.substr(ign + 9), nullptr, 16) & ours) << signals;
    EXPECT_EQ("two  blanks|\n", read_file("text.txt"));
}

TEST(RunShellCommand, StandardInputIsDevNull) {
    ScratchDir dir;
    // The caller's standard input holds bytes; the command must see none of
    // them (under a terminal it would be stopped trying to read).
    test::write_file("input", "bytes the command must not read\n");
    const int saved = dup(0);
    ASSERT_GE(saved, 0);
    const int in = open("input", O_RDONLY);
    ASSERT_GE(in, 0);
    ASSERT_EQ(0, dup2(in, 0));
    close(in);
    const int status =
        run_shell_command("readlink /proc/$$/fd/0 >stdin.txt; cat >seen.txt").wait_status;
    dup2(saved, 0);
    close(saved);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ("/dev/null\n", read_file("stdin.txt"));
    EXPECT_TRUE(fs::exists("seen.txt"));
    EXPECT_EQ("", read_file("seen.txt"));
}

/// The cleanup of the tests below: leaves a file that names the thread.
void note_cleanup() noexcept {
    const char* name = gettid() == getpid() ? "cleaned.main" : "cleaned.other";
    const int fd = open(name, O_WRONLY | O_CREAT, 0644);
    close(fd);
}

/// The report of the tests below: after the cleanup, leaves the signal's
/// name in a file.
void note_report(int sig) noexcept {
    if (access("cleaned.main", F_OK) != 0) {
        return;
    }
    const SignalName name = signal_name(sig);
    const int fd = open("reported", O_WRONLY | O_CREAT, 0644);
    [[maybe_unused]] const ssize_t w = write(fd, name.text, strlen(name.text));
    close(fd);
}

/// The name a stop report gives signal `sig`.
std::string expected_name(int sig) {
    if (sig >= SIGRTMIN) {
        return signal_name(sig).text;  // checked against kill -l below
    }
    const std::pair<int, const char*> names[] = {
        {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},
        {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"}, {SIGXCPU, "SIGXCPU"},
        {SIGPWR, "SIGPWR"},   {SIGSTKFLT, "SIGSTKFLT"}, {SIGIO, "SIGIO"},
    };
    for (const auto& [number, name] : names) {
        if (number == sig) {
            return name;
        }
    }
    return "";
}

class StopHandler : public ::testing::TestWithParam<int> {};

TEST_P(StopHandler, RemovesRegisteredFilesRunsTheCleanupAndEndsBySignal) {
    const int sig = GetParam();
    ScratchDir dir;
    test::write_file("half", "$coord\n");
    test::write_file("whole", "$coord\n$end\n");
    EXPECT_EXIT(
        {
            const rlimit no_core{};  // SIGQUIT and SIGXCPU would leave a core file
            setrlimit(RLIMIT_CORE, &no_core);
            install_stop_handlers();
            set_stop_cleanup(note_cleanup);
            set_stop_report(note_report);
            { const RemoveOnStop written("whole"); }  // done before the signal: stays
            const RemoveOnStop unfinished("half");
            raise(sig);
        },
        ::testing::KilledBySignal(sig), "");
    EXPECT_FALSE(fs::exists("half"));
    EXPECT_TRUE(fs::exists("whole"));
    EXPECT_TRUE(fs::exists("cleaned.main"));
    // The report comes after the cleanup and names the signal.
    EXPECT_EQ(expected_name(sig), read_file("reported"));
}

TEST(SignalName, OtherNumbers) {
    EXPECT_STREQ("SIGKILL", signal_name(SIGKILL).text);
    EXPECT_STREQ("SIGSYS", signal_name(SIGSYS).text);
    EXPECT_STREQ("signal 0", signal_name(0).text);
    EXPECT_STREQ("signal -3", signal_name(-3).text);
    EXPECT_STREQ("signal 200", signal_name(200).text);
}

// The real-time signals are named as the shell's kill -l names them.
TEST(SignalName, RealTimeSignalsAsKillNamesThem) {
    std::string script = "for s in";
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        script += " " + std::to_string(sig);
    }
    script += "; do kill -l $s; done";
    FILE* in = popen(("bash -c '" + script + "'").c_str(), "r");
    ASSERT_NE(nullptr, in);
    std::string names;
    char chunk[256];
    while (fgets(chunk, sizeof chunk, in) != nullptr) {
        names += chunk;
    }
    ASSERT_EQ(0, pclose(in));
    std::string ours;
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        ours += std::string(signal_name(sig).text).substr(3) + "\n";  // kill -l drops "SIG"
    }
    EXPECT_EQ(names, ours);
    EXPECT_STREQ("SIGRTMAX", signal_name(SIGRTMAX).text);
    EXPECT_STREQ("SIGRTMAX-1", signal_name(SIGRTMAX - 1).text);
    EXPECT_STREQ("SIGRTMIN+1", signal_name(SIGRTMIN + 1).text);
}

// The real-time ones are run-time values: the ends of their range.
INSTANTIATE_TEST_SUITE_P(Signals, StopHandler,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
                                           SIGALRM, SIGXCPU, SIGPWR, SIGSTKFLT, SIGPOLL,
                                           SIGRTMIN, SIGRTMAX),
                         [](const auto& p) { return signal_test_name(p.param); });

class StopHandlerAtStart : public ::testing::TestWithParam<int> {};

TEST_P(StopHandlerAtStart, StopSignalsBlockedByTheParentAreLetThrough) {
    // A stop that came while the program still had the signals blocked, as
    // its parent handed them down, is acted on once the handlers are in.
    const int sig = GetParam();
    ScratchDir dir;
    EXPECT_EXIT(
        {
            sigset_t stops;
            sigemptyset(&stops);
            for (const int stop : test::stop_signal_list()) {
                sigaddset(&stops, stop);
            }
            pthread_sigmask(SIG_BLOCK, &stops, nullptr);
            raise(sig);
            set_stop_cleanup(note_cleanup);
            install_stop_handlers();
            std::exit(0);
        },
        ::testing::KilledBySignal(sig), "");
    // By the handler, not by the default action.
    EXPECT_TRUE(fs::exists("cleaned.main"));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopHandlerAtStart, ::testing::Values(SIGTERM, SIGRTMAX),
                         [](const auto& p) { return signal_test_name(p.param); });

TEST(StopHandlerAtStart, AnIgnoredSignalStaysIgnored) {
    // As under nohup (SIGHUP), or a batch system's warning ignored by the
    // job's script (SIGUSR1): ignored when the program starts.
    EXPECT_EXIT(
        {
            signal(SIGHUP, SIG_IGN);
            signal(SIGUSR1, SIG_IGN);
            install_stop_handlers();
            raise(SIGHUP);
            raise(SIGUSR1);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(StopHandlerAtStart, OtherSignalsKeepTheirAction) {
    // A profiler's SIGPROF, a fault's SIGSEGV, SIGPIPE, SIGCHLD, ... are not
    // stop signals: their action is what it was, and SIGPROF at its default
    // ends the process without the cleanup.
    ScratchDir dir;
    EXPECT_EXIT(
        {
            signal(SIGPROF, SIG_DFL);
            std::vector<struct sigaction> before(static_cast<std::size_t>(SIGRTMAX) + 1);
            for (int sig = 1; sig <= SIGRTMAX; ++sig) {
                sigaction(sig, nullptr, &before[static_cast<std::size_t>(sig)]);
            }
            set_stop_cleanup(note_cleanup);
            install_stop_handlers();
            for (int sig = 1; sig <= SIGRTMAX; ++sig) {
                struct sigaction now {};
                sigaction(sig, nullptr, &now);
                if (!test::is_listed_stop_signal(sig) &&
                    now.sa_handler != before[static_cast<std::size_t>(sig)].sa_handler) {
                    std::fprintf(stderr, "signal %d (%s) taken\n", sig, strsignal(sig));
                    std::exit(1);
                }
            }
            raise(SIGPROF);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGPROF), "");
    EXPECT_FALSE(fs::exists("cleaned.main"));
}

TEST(StopHandlerWithWorker, MainThreadStopsTheCommandsWholeGroup) {
    ScratchDir dir;
    EXPECT_EXIT(
        {
            install_stop_handlers();
            set_stop_cleanup(note_cleanup);
            // A worker made inside the block sends the process a SIGTERM
            // once the command runs; the main thread, waiting for the
            // command, is the one that takes it.
            std::thread worker;
            {
                const StopSignalBlock block;
                worker = std::thread([] {
                    test::poll_until([] { return fs::exists("command.pid"); });
                    kill(getpid(), SIGTERM);
                });
            }
            run_shell_command(
                "echo $$ >command.pid.part; mv command.pid.part command.pid; sleep 30 & wait");
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_TRUE(fs::exists("cleaned.main"));
    EXPECT_FALSE(fs::exists("cleaned.other"));
    const pid_t group = std::stoi(read_file("command.pid"));
    const std::vector<pid_t> left = test::running_in_group(group);
    EXPECT_EQ(std::vector<pid_t>{}, left);
    if (!left.empty()) {
        kill(-group, SIGKILL);
    }
}

}  // namespace
}  // namespace kevra
