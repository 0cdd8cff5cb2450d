// Running an external program through the shell, in a way that a stop signal
// can end it together with everything it started.
#pragma once

#include <string>       // for string
#include <string_view>  // for string_view

namespace kevra {

/// How a command run through the shell ended.
struct CommandEnd {
    /// errno of a start that failed (posix_spawn: no process, no descriptor,
    /// no /bin/sh), 0 when the shell ran.
    int start_error = 0;
    /// The shell's wait status, as waitpid gives it, when it ran.
    int wait_status = 0;
};

/// Runs `command` as "/bin/sh -c <command>" in the working directory and waits
/// for it; the text reaches the shell exactly as given.  The shell starts in a
/// process group of its own, with the default action for every signal and an
/// empty signal mask; its standard input is /dev/null (outside the terminal's
/// foreground group a program that read the terminal would be stopped), and it
/// inherits the environment, standard output and standard error.  While it
/// runs, the stop handler of install_stop_handlers ends the whole group (the
/// shell and whatever it started) before the program ends.
///
/// As the shell and the program write to the same standard output and error,
/// what std::cerr is tied to (the program's buffered standard output, see
/// StandardOutput) is flushed first, so what was reported before stands
/// before their messages.
///
/// Callers that read the program's result files do not judge the run by its
/// status: the result files decide.  Only when a result is missing does the
/// message say how the run ended (not_written_by).  One command at a time
/// per process: the handler knows one running command.
CommandEnd run_shell_command(const std::string& command);

/// True when `/bin/sh` would find the program `name` (a name without '/')
/// for a command: some entry of the search path -- PATH from the environment,
/// or the shell's own default path when PATH is not set; an empty entry is
/// the working directory -- holds an executable regular file of that name.
/// A file that is there but fails to run (a script whose interpreter is
/// missing, a file that is no program) counts as found: the shell would try
/// it.
bool on_search_path(std::string_view name);

/// A descriptor that every command run_shell_command starts from now on
/// keeps open, under the same number, with close-on-exec cleared in the
/// command only: a lock (RunLock) that must live as long as any program the
/// run started, also one that outlives the run.  A standard descriptor (0,
/// 1 or 2) goes down under a number above 2 instead, so that the command's
/// /dev/null input or its output never takes its place.  -1 hands nothing
/// down.
void hand_down_descriptor(int fd) noexcept;

/// Work that run_shell_command does before it starts each command, with
/// the stop signals blocked in the calling thread.  It must not throw and
/// should cost no more than a system call or two: it runs once per command.
using BeforeCommand = void (*)() noexcept;

/// Sets the work done before each command (nullptr: none).  One at a time:
/// the coord save (CoordSave) of a run that found no coord records the coord
/// that the run wrote for the QM program about to start.
void set_before_command(BeforeCommand work) noexcept;

/// Why a command may have left no result, in words, or "" when the shell
/// exited with status 0: "could not be started: <cause>", "the command could
/// not be found: status 127", "the command could not be run: status 126",
/// "it was ended by signal <n> (<name>)" or "it ended with status <n>".
std::string end_cause(const CommandEnd& end);

/// The message of a result file that `command` did not write, the command
/// quoted as it stands -- <file>: not written by "<command>" -- followed by
/// " (<end_cause>)" when there is a cause.
std::string not_written_by(std::string_view file, std::string_view command, const CommandEnd& end);

}  // namespace kevra
