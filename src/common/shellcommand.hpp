// Running an external program through the shell, in a way that a stop signal
// can end it together with everything it started.
#pragma once

#include <string>  // for string

namespace kevra {

/// Runs `command` as "/bin/sh -c <command>" in the working directory and waits
/// for it; the text reaches the shell exactly as given.  The shell starts in a
/// process group of its own, with the default action for every signal and an
/// empty signal mask; its standard input is /dev/null (outside the terminal's
/// foreground group a program that read the terminal would be stopped), and it
/// inherits the environment, standard output and standard error.  While it
/// runs, the stop handler of install_stop_handlers ends the whole group (the
/// shell and whatever it started) before the program ends.
///
/// Returns the wait status of the shell, or -1 when it could not be started;
/// callers that read the program's result files leave it unexamined.  One
/// command at a time per process: the handler knows one running command.
int run_shell_command(const std::string& command);

}  // namespace kevra
