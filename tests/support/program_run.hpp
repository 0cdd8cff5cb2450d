// Helpers of the end-to-end tests: run a program through the shell with its
// output captured, start one and stop it from outside, and look at the files
// of the working directory and at the processes that are left.
#pragma once

#include <fcntl.h>     // for O_RDONLY, O_WRONLY
#include <signal.h>    // for kill, sigset_t
#include <spawn.h>     // for posix_spawn
#include <sys/wait.h>  // for WEXITSTATUS, waitpid
#include <time.h>      // for nanosleep
#include <unistd.h>    // for environ

#include <chrono>      // for steady_clock, seconds
#include <cstdio>      // for sscanf
#include <cstdlib>     // for system, getenv
#include <filesystem>  // for directory_iterator, remove
#include <optional>    // for optional
#include <set>         // for set
#include <string>      // for string
#include <system_error>  // for error_code
#include <vector>      // for vector

#include "testasserts.hpp"  // for ScratchDir, read_file

namespace kevra::test {

/// Exit status and captured output of one program run.
struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

/// Runs `command` through the shell in the current directory.  Its standard
/// output and error go to files beside the scratch directory, so the run sees
/// only what it makes itself.
inline ProgramRun run_captured(const ScratchDir& dir, const std::string& command) {
    const std::string out_file = dir.path().string() + ".stdout";
    const std::string err_file = dir.path().string() + ".stderr";
    const std::string cmd = command + " >'" + out_file + "' 2>'" + err_file + "'";
    ProgramRun run;
    run.status = WEXITSTATUS(std::system(cmd.c_str()));
    run.out = read_file(out_file);
    run.err = read_file(err_file);
    std::filesystem::remove(out_file);
    std::filesystem::remove(err_file);
    return run;
}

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
/// environment.  Returns the pid.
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

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t mask;
    sigemptyset(&mask);
    for (const int sig : blocked) {
        sigaddset(&mask, sig);
    }
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setsigdefault(&attr, &all);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argp[0], &files, &attr, argp.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    EXPECT_EQ(0, rc) << argv[0];
    return rc == 0 ? pid : -1;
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

/// Waits for the end of a program that start_program started and returns its
/// wait status; when it does not end in time, its process group is killed
/// and nothing is returned.
inline std::optional<int> wait_program(pid_t pid) {
    int status = 0;
    if (poll_until([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
        return status;
    }
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    return std::nullopt;
}

/// State letter and process group of a process, read from its /proc stat
/// file; false when the process is gone.
inline bool proc_stat(const std::filesystem::path& stat_file, char& state, int& pgrp) {
    const std::string stat = read_file(stat_file);
    const auto close = stat.rfind(')');  // the command name may hold anything
    int ppid = 0;
    return close != std::string::npos &&
           std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) == 3;
}

/// The process group of a running process, or -1 when it is gone.
inline pid_t process_group(pid_t pid) {
    char state = 0;
    int pgrp = -1;
    return proc_stat("/proc/" + std::to_string(pid) + "/stat", state, pgrp) ? pgrp : -1;
}

/// The processes of group `pgid` that still run; zombies, which run no more,
/// are not counted.
inline std::vector<pid_t> running_in_group(pid_t pgid) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        char state = 0;
        int pgrp = -1;
        if (name.find_first_not_of("0123456789") == std::string::npos &&
            proc_stat(e.path() / "stat", state, pgrp) && pgrp == pgid && state != 'Z') {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

/// The lock file that kevra leaves in its working directory.
inline constexpr const char* c_kevraLock = "kevra.lock";

/// Names of the files in the current directory, kevra's lock file left out.
inline std::set<std::string> files_here() {
    std::set<std::string> names;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(".")) {
        names.insert(e.path().filename().string());
    }
    names.erase(c_kevraLock);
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
