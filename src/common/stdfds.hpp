// The start-up guard of the three programs: standard input, output and error
// are open before the program opens anything else.
#pragma once

#include <string_view>  // for string_view

namespace kevra {

/// Makes sure that descriptors 0, 1 and 2 are open, so that no file the
/// program opens later (a work file, `kevra.lock`, a result) can take one of
/// their numbers and receive the report or the messages, or be replaced by
/// /dev/null in a program the run starts.  Call it first thing in main,
/// before anything opens a file.
///
/// A closed descriptor gets /dev/null: standard input reads nothing, and a
/// closed standard error loses the messages.  A closed standard output is
/// an output error of the run, said before anything is done: the message
/// "<program>: standard output: Bad file descriptor" goes to standard error,
/// and the caller ends with the returned status 2.  So does a descriptor for
/// which /dev/null cannot be opened ("<program>: /dev/null: cannot open
/// (<cause>)").  Returns 0 when the program may go on.
int ensure_standard_descriptors(std::string_view program) noexcept;

}  // namespace kevra
