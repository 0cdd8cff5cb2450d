// The shell runner.
#include "common/shellcommand.hpp"

#include <errno.h>     // for errno, EINTR
#include <fcntl.h>     // for O_RDONLY, AT_FDCWD, AT_EACCESS, fcntl, F_DUPFD_CLOEXEC
#include <signal.h>    // for sigset_t, sigemptyset, sigfillset
#include <spawn.h>     // for posix_spawn, posix_spawnattr_*, posix_spawn_file_actions_*
#include <string.h>    // for strsignal
#include <sys/stat.h>  // for stat, S_ISREG
#include <sys/wait.h>  // for waitid, waitpid, WEXITED, WNOWAIT, WIFSIGNALED, WEXITSTATUS
#include <unistd.h>    // for environ, faccessat, X_OK, close

#include <atomic>    // for atomic
#include <cstddef>   // for size_t
#include <cstdlib>   // for getenv
#include <string>    // for string
#include <iostream>  // for cerr
#include <ostream>   // for ostream

#include "common/error.hpp"        // for errno_text
#include "common/stopsignals.hpp"  // for StopSignalBlock, detail::set_stop_child

namespace kevra {

namespace {

std::atomic<int> g_handedDown{-1};
std::atomic<BeforeCommand> g_beforeCommand{nullptr};

/// The search path of /bin/sh (dash) when PATH is not set.
constexpr std::string_view c_shellDefaultPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

}  // namespace

bool on_search_path(std::string_view name) {
    const char* env = std::getenv("PATH");
    const std::string_view path = env != nullptr ? std::string_view(env) : c_shellDefaultPath;
    for (std::size_t start = 0;;) {
        const std::size_t colon = path.find(':', start);
        const std::string_view dir =
            path.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        std::string file = dir.empty() ? std::string(".") : std::string(dir);
        file += '/';
        file += name;
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::faccessat(AT_FDCWD, file.c_str(), X_OK, AT_EACCESS) == 0) {
            return true;
        }
        if (colon == std::string_view::npos) {
            return false;
        }
        start = colon + 1;
    }
}

void hand_down_descriptor(int fd) noexcept { g_handedDown.store(fd); }

void set_before_command(BeforeCommand work) noexcept { g_beforeCommand.store(work); }

CommandEnd run_shell_command(const std::string& command) {
    // What was reported goes out before anything the shell or the program
    // writes to the same descriptors.
    if (std::ostream* tied = std::cerr.tie()) {
        tied->flush();
    }

    posix_spawnattr_t attr;
    if (const int rc = ::posix_spawnattr_init(&attr); rc != 0) {
        return {rc, 0};
    }
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                          POSIX_SPAWN_SETSIGDEF);
    ::posix_spawnattr_setpgroup(&attr, 0);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &all);

    // In a group of its own the shell is not the terminal's foreground: a
    // program that read the terminal would be stopped and the wait would
    // never end.  Standard input is /dev/null instead.
    posix_spawn_file_actions_t actions;
    if (const int rc = ::posix_spawn_file_actions_init(&actions); rc != 0) {
        ::posix_spawnattr_destroy(&attr);
        return {rc, 0};
    }
    if (const int rc = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        rc != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attr);
        return {rc, 0};
    }
    // A dup2 onto the same number clears close-on-exec in the child alone.
    // A descriptor among the standard ones (a program that started with one
    // closed) would be replaced by /dev/null, or become the program's
    // output: it goes down under a number above them, through a duplicate
    // that lives until the program has started.
    int fd = g_handedDown.load();
    int above = -1;
    if (fd >= 0 && fd <= 2) {
        above = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        fd = above;
        if (above < 0) {
            const int err = errno;
            ::posix_spawn_file_actions_destroy(&actions);
            ::posix_spawnattr_destroy(&attr);
            return {err, 0};
        }
    }
    if (fd >= 0) {
        if (const int rc = ::posix_spawn_file_actions_adddup2(&actions, fd, fd); rc != 0) {
            ::posix_spawn_file_actions_destroy(&actions);
            ::posix_spawnattr_destroy(&attr);
            if (above >= 0) {
                ::close(above);
            }
            return {rc, 0};
        }
    }

    char sh[] = "sh";
    char dash_c[] = "-c";
    char* argv[] = {sh, dash_c, const_cast<char*>(command.c_str()), nullptr};
    pid_t pid = 0;
    int rc = 0;
    {
        // The stop handler must know the child from its first moment on,
        // and no stop cuts the work before the command in half.
        const StopSignalBlock block;
        if (const BeforeCommand work = g_beforeCommand.load()) {
            work();
        }
        rc = ::posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
        if (rc == 0) {
            detail::set_stop_child(pid);
        }
    }
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    if (above >= 0) {
        ::close(above);
    }
    if (rc != 0) {
        return {rc, 0};
    }

    // Wait for the end without reaping: until the child is forgotten, its pid
    // and process group cannot pass to another process.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == -1 &&
           errno == EINTR) {
    }
    int status = 0;
    const StopSignalBlock block;
    detail::set_stop_child(0);
    while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    return {0, status};
}

std::string end_cause(const CommandEnd& end) {
    if (end.start_error != 0) {
        return std::string("could not be started: ") + errno_text(end.start_error);
    }
    const int status = end.wait_status;
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char* name = ::strsignal(sig);
        return "it was ended by signal " + std::to_string(sig) +
               (name != nullptr ? std::string(" (") + name + ")" : std::string());
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 0) {
        return {};
    }
    // The shell's own statuses: 127 when it found no such command, 126 when
    // it found one that it could not execute.
    const int code = WEXITSTATUS(status);
    switch (code) {
    case 127: return "the command could not be found: status 127";
    case 126: return "the command could not be run: status 126";
    default: return "it ended with status " + std::to_string(code);
    }
}

std::string not_written_by(std::string_view file, std::string_view command, const CommandEnd& end) {
    std::string s(file);
    s += ": not written by \"";
    s += command;
    s += '"';
    if (const std::string cause = end_cause(end); !cause.empty()) {
        s += " (" + cause + ")";
    }
    return s;
}

}  // namespace kevra
