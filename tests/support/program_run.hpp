// Helpers of the end-to-end tests: run a program through the shell with its
// output captured, start one and stop it from outside -- a run that does not
// end in time is ended with all it started -- and look at the files of the
// working directory.  The processes themselves: processes.hpp.
#pragma once

#include <errno.h>      // for errno, EINTR, ESRCH, EIO
#include <fcntl.h>      // for open, O_RDONLY, O_WRONLY, O_CLOEXEC
#include <signal.h>     // for kill, sigaction, sigprocmask, sigset_t
#include <sys/prctl.h>  // for prctl, PR_SET_PDEATHSIG
#include <sys/wait.h>   // for WEXITSTATUS, waitpid
#include <time.h>       // for nanosleep
#include <unistd.h>     // for environ, fork, execve, pipe2, getppid, setpgid

#include <chrono>      // for steady_clock, seconds
#include <cstdlib>     // for getenv
#include <cstring>     // for strerror
#include <filesystem>  // for directory_iterator, remove
#include <optional>    // for optional
#include <set>         // for set
#include <string>      // for string
#include <system_error>  // for error_code
#include <vector>      // for vector

#include "processes.hpp"           // for kill_tree, proc_stat, process_group, running_in_group
#include "structio/worknames.hpp"  // for c_lockFile
#include "testasserts.hpp"         // for ScratchDir, read_file

namespace kevra::test {

/// Exit status and captured output of one program run.
struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

/// Standard output and error of a started program, beside the scratch
/// directory (`tag` tells those of several programs apart); removed on every
/// way out of the test.
struct OutputFiles {
    explicit OutputFiles(const ScratchDir& dir, const std::string& tag = "")
        : out(dir.path().string() + tag + ".stdout"), err(dir.path().string() + tag + ".stderr") {}
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;
    ~OutputFiles() {
        std::error_code ec;
        std::filesystem::remove(out, ec);
        std::filesystem::remove(err, ec);
    }
    std::string out;
    std::string err;
};

#if defined(KEVRA_SOURCE_DIR) && defined(KEVRA_BIN_DIR)  // the end-to-end tests
/// The PATH entry of a started program: `first`, then the stand-ins of the
/// QM programs and the built programs, then the test's own search path.
inline std::string standin_search_path(const std::string& first = "") {
    const char* path = std::getenv("PATH");
    return "PATH=" + first + KEVRA_SOURCE_DIR "/tests/standins:" KEVRA_BIN_DIR ":" +
           std::string(path ? path : "");
}
#endif

/// Starts `argv` (argv[0] a path) in the current directory without waiting:
/// in a process group of its own (its pid), with default signal actions and
/// a signal mask that blocks the signals `blocked` (none by default, as a
/// parent that blocks some would hand them down), standard input from
/// /dev/null and standard output and error to the files `out_file` and
/// `err_file`.  `env` entries ("NAME=value") replace or join the test's
/// environment.  Returns the pid, or -1 (and a test failure naming the
/// cause) when it could not be started.
///
/// The program dies with the test: it is killed (SIGKILL) when the thread
/// that started it ends, so a test binary that fails, is stopped or is
/// killed leaves it not running on.  Start programs from the test's own
/// thread.  A test that gives up on a run ends it with all it started
/// (wait_program, end_program); a QM program held at a QmGate also ends by
/// the gate's own watch when the test is gone.
inline pid_t start_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& out_file, const std::string& err_file,
                           const std::vector<int>& blocked = {}) {
    auto name_of = [](const std::string& var) { return var.substr(0, var.find('=') + 1); };
    std::set<std::string> replaced;
    for (const std::string& var : env) {
        replaced.insert(name_of(var));
    }
    std::vector<std::string> vars(env);
    for (char** e = environ; *e != nullptr; ++e) {
        if (replaced.count(name_of(*e)) == 0) {
            vars.emplace_back(*e);
        }
    }
    std::vector<char*> envp;
    for (std::string& v : vars) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args(argv);
    std::vector<char*> argp;
    for (std::string& a : args) {
        argp.push_back(a.data());
    }
    argp.push_back(nullptr);
    sigset_t mask;
    sigemptyset(&mask);
    for (const int sig : blocked) {
        sigaddset(&mask, sig);
    }

    // The child tells a failed step through the pipe, which exec closes.
    enum Step : int { Pipe, Fork, Group, DeathSignal, ParentGone, Input, Output, Error, Exec };
    static constexpr const char* c_steps[] = {
        "make a pipe",             // Pipe
        "fork",                    // Fork
        "make its group",          // Group
        "set its death signal",    // DeathSignal
        "run without its parent",  // ParentGone: no one is left to read this
        "open /dev/null",          // Input
        "open its output file",    // Output
        "open its error file",     // Error
        "exec",                    // Exec
    };
    struct Failure {
        Step step;
        int error;
    };
    int report[2] = {-1, -1};
    Failure failure{Pipe, 0};
    const pid_t parent = ::getpid();
    pid_t pid = -1;
    if (::pipe2(report, O_CLOEXEC) != 0) {
        failure.error = errno;
    } else if (pid = ::fork(); pid < 0) {
        failure = {Fork, errno};
        ::close(report[0]);
        ::close(report[1]);
    } else if (pid == 0) {
        // Only async-signal-safe calls from here on: the test may run threads.
        auto fail = [&](Step step) {
            const Failure f{step, errno};
            [[maybe_unused]] const ssize_t n = ::write(report[1], &f, sizeof f);
            ::_exit(127);
        };
        ::close(report[0]);
        if (::setpgid(0, 0) != 0) {
            fail(Group);
        }
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
            fail(DeathSignal);
        }
        // The parent may have ended before the death signal was set.
        if (::getppid() != parent) {
            errno = ESRCH;
            fail(ParentGone);
        }
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        for (int sig = 1; sig < NSIG; ++sig) {
            ::sigaction(sig, &dfl, nullptr);  // fails harmlessly for SIGKILL, SIGSTOP
        }
        ::sigprocmask(SIG_SETMASK, &mask, nullptr);
        const struct {
            int fd;
            const char* path;
            int flags;
            Step step;
        } files[] = {{0, "/dev/null", O_RDONLY, Input},
                     {1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, Output},
                     {2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, Error}};
        for (const auto& f : files) {
            const int fd = ::open(f.path, f.flags, 0644);
            if (fd < 0 || (fd != f.fd && (::dup2(fd, f.fd) < 0 || ::close(fd) != 0))) {
                fail(f.step);
            }
        }
        ::execve(argp[0], argp.data(), envp.data());
        fail(Exec);
    } else {
        ::close(report[1]);
        ssize_t n = 0;
        while ((n = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
        }
        ::close(report[0]);
        if (n == 0) {
            return pid;  // exec closed the pipe: the program runs
        }
        ::waitpid(pid, nullptr, 0);
        if (n != static_cast<ssize_t>(sizeof failure)) {
            failure = {Exec, EIO};
        }
    }
    ADD_FAILURE() << argv[0] << ": cannot " << c_steps[failure.step] << " ("
                  << std::strerror(failure.error) << ")";
    return -1;
}

/// Polls every 10 ms until `ready()` holds or `limit` has passed; true when
/// it holds.  A guard against a hang, never a measure of speed.
template <class Ready>
bool poll_until(Ready ready, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    const timespec tick{0, 10'000'000};
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        nanosleep(&tick, nullptr);
    }
    return true;
}

/// Ends a program that start_program started, and everything it started in
/// turn (kill_tree), and reaps it: the way out of a test whose run did not
/// do what it waited for.  Nothing of the run is left running or writing
/// into the test's scratch directory after it.  Returns the wait status.
inline int end_program(pid_t pid) {
    int status = -1;
    if (pid > 0) {
        const std::vector<pid_t> left = kill_tree(pid);
        EXPECT_TRUE(left.empty()) << left.size() << " processes of the run still run";
        ::waitpid(pid, &status, 0);
    }
    return status;
}

/// Waits for the end of a program that start_program started and returns its
/// wait status.  The bound catches a hang, it does not time the run: the
/// tests give their runs a few snapshots, which end in seconds even on a
/// busy machine.  When the program does not end in time, it is ended with
/// all it started (end_program) and nothing is returned.
inline std::optional<int> wait_program(pid_t pid,
                                       std::chrono::seconds limit = std::chrono::seconds(60)) {
    int status = 0;
    if (poll_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit)) {
        return status;
    }
    end_program(pid);
    return std::nullopt;
}

/// The wait status of a program that start_program started (wait_program),
/// or -1 and a test failure when it did not end.
inline int status_of(pid_t pid) {
    const std::optional<int> status = wait_program(pid);
    EXPECT_TRUE(status.has_value()) << "the program did not end";
    return status.value_or(-1);
}

/// Runs `argv` (argv[0] a path) in the current directory as start_program
/// starts it, with `env`, and waits for its end (wait_program: a run that
/// hangs is ended with all it started).  Its standard output and error go to
/// files beside the scratch directory, apart from those of OutputFiles(dir),
/// so that the run sees only what it makes itself.  The status is the exit
/// status, 128 + the signal for a program that a signal ended, and -1 (and a
/// test failure) for one that did not start or end.
inline ProgramRun run_program(const ScratchDir& dir, const std::vector<std::string>& argv,
                              const std::vector<std::string>& env = {}) {
    const OutputFiles output(dir, ".run");
    ProgramRun run;
    const pid_t pid = start_program(argv, env, output.out, output.err);
    if (pid > 0) {
        const std::optional<int> status = wait_program(pid);
        std::string words;
        for (const std::string& a : argv) {
            words += " " + a;
        }
        EXPECT_TRUE(status.has_value()) << "the program did not end:" << words;
        if (status) {
            run.status = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
        }
    }
    run.out = read_file(output.out);
    run.err = read_file(output.err);
    return run;
}

/// Runs `command` through /bin/sh in the current directory, as run_program
/// runs a program; the status is the shell's.
inline ProgramRun run_captured(const ScratchDir& dir, const std::string& command) {
    return run_program(dir, {"/bin/sh", "-c", command});
}

#if defined(KEVRA_SOURCE_DIR) && defined(KEVRA_BIN_DIR)  // the end-to-end tests
/// The shell command that runs the built `program` (kevra, rmsd, tolmic)
/// with `args` (shell words), the stand-ins and the built programs first on
/// its PATH.
inline std::string built_program_command(const std::string& program, const std::string& args) {
    const std::string path = standin_search_path().substr(5);  // after "PATH="
    return "PATH='" + path + "' '" KEVRA_BIN_DIR "/" + program + "' " + args;
}

/// Runs kevra with `args` (shell words) in the current directory as
/// run_captured does, the stand-ins and the built programs first on its
/// PATH; `env` is put in front of the command (e.g. "KEVRA_STANDIN_FAIL=empty ").
inline ProgramRun run_kevra(const ScratchDir& dir, const std::string& args,
                            const std::string& env = "") {
    return run_captured(dir, env + built_program_command("kevra", args));
}
#endif

/// Names of the files in the current directory, kevra's lock file left out.
inline std::set<std::string> files_here() {
    std::set<std::string> names;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(".")) {
        names.insert(e.path().filename().string());
    }
    names.erase(c_lockFile);
    return names;
}

/// Every structure file kevra left in the current directory is whole:
/// "$coord" first, "$end" last.
inline void expect_whole_structure_files() {
    for (const std::string& name : files_here()) {
        if (name.rfind("scoord.", 0) == 0 || name.rfind("tmpcoord", 0) == 0) {
            const std::string text = read_file(name);
            EXPECT_EQ(0u, text.rfind("$coord\n", 0)) << name;
            EXPECT_TRUE(text.size() >= 5 && text.compare(text.size() - 5, 5, "$end\n") == 0)
                << name;
        }
    }
}

}  // namespace kevra::test
