// Error types shared by all libraries, and the one place where a program turns
// them into a message and an exit status.
#pragma once

#include <functional>   // for function
#include <ostream>      // for ostream
#include <stdexcept>    // for runtime_error
#include <string>       // for string
#include <string_view>  // for string_view

namespace kevra {

/// Exit statuses of the three programs.
enum class ExitStatus : int {
    Ok = 0,        ///< normal end, help text, results
    Fatal = 1,     ///< a fatal condition with a prescribed stop text
    BadInput = 2,  ///< bad input, input/output failure, refused option
};

/// Malformed or truncated input.  The message names the file and the line:
/// "solvent, line 12: expected 6 values, found 4".  Exit status 2.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A file that cannot be opened, read or written: "coord: cannot open".  Exit status 2.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A refused command-line option or a molecule the program cannot treat.  Exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A fatal condition whose stop text is part of the system's interface
/// ("too many FF terms", "# atoms differ").  The text goes to standard error
/// bare; exit status 1.
class StopError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// "file, line N: what" -- the prefix every input message uses.
std::string at_line(std::string_view file, long line, std::string_view what);

/// Runs a program body and turns what it throws into the message on `err` and
/// the exit status: StopError prints its text bare (status 1); InputError,
/// FileError and UsageError print "<program>: <message>" (status 2); any other
/// std::exception likewise with status 2.  The body returns the status of a
/// normal end.
int run_main(std::string_view program, std::ostream& err, const std::function<int()>& body);

}  // namespace kevra
