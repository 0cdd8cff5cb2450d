// The shell runner.
#include "common/shellcommand.hpp"

#include <errno.h>     // for errno, EINTR
#include <fcntl.h>     // for O_RDONLY
#include <signal.h>    // for sigset_t, sigemptyset, sigfillset
#include <spawn.h>     // for posix_spawn, posix_spawnattr_*, posix_spawn_file_actions_*
#include <sys/wait.h>  // for waitid, waitpid, WEXITED, WNOWAIT
#include <unistd.h>    // for environ

#include "common/stopsignals.hpp"  // for StopSignalBlock, detail::set_stop_child

namespace kevra {

int run_shell_command(const std::string& command) {
    posix_spawnattr_t attr;
    if (::posix_spawnattr_init(&attr) != 0) {
        return -1;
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
    if (::posix_spawn_file_actions_init(&actions) != 0) {
        ::posix_spawnattr_destroy(&attr);
        return -1;
    }
    if (::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attr);
        return -1;
    }

    char sh[] = "sh";
    char dash_c[] = "-c";
    char* argv[] = {sh, dash_c, const_cast<char*>(command.c_str()), nullptr};
    pid_t pid = 0;
    int rc = 0;
    {
        // The stop handler must know the child from its first moment on.
        const StopSignalBlock block;
        rc = ::posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
        if (rc == 0) {
            detail::set_stop_child(pid);
        }
    }
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        return -1;
    }

    // Wait for the end without reaping: until the child is forgotten, its pid
    // and process group cannot pass to another process.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == -1 &&
           errno == EINTR) {
    }
    int status = -1;
    const StopSignalBlock block;
    detail::set_stop_child(0);
    while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    return status;
}

}  // namespace kevra
