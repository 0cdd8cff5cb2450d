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

/// A file that cannot be opened, read or written: "coord: cannot open (Permission
/// denied)".  Exit status 2.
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

/// A computed energy or structure that is NaN or infinite, or a coordinate too
/// large for the field it must be written in: the run stops rather than print
/// or write it.  Exit status 2.
class NumericError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// `text` as a message shows it, so that no byte of a file or an argument can
/// cut a message short or garble the terminal: every control character
/// becomes an escape -- bytes 0 to 31 and 127 as \0, \t, \n, \v, \f, \r as in
/// C and the others as \xNN; a C1 control character (U+0080 to U+009F) as the
/// escapes of its two bytes, \xC2\x80 to \xC2\x9F.  A byte that does not
/// belong to well-formed UTF-8 (a stray continuation byte, an overlong form, a
/// surrogate, a value beyond U+10FFFF, a sequence cut short) is escaped byte by
/// byte as \xNN.  Printable ASCII and valid UTF-8 (a file name with accents)
/// stay as they are; as the result holds nothing else, applying it twice
/// changes nothing.
std::string printable(std::string_view text);

/// An item of the input as messages quote it: 'text', through printable().
std::string in_quotes(std::string_view text);

/// "file, line N: what" -- the prefix every input message uses; `file` and
/// `what` go through printable().
std::string at_line(std::string_view file, long line, std::string_view what);

/// The system's text for the errno value `err` ("Permission denied"), as
/// every message of the three programs gives a cause: the untranslated text
/// of the C locale, whatever locale is set, looked up in a constant table;
/// "Unknown error" for a number that has none.  It neither allocates nor
/// touches errno, so it is async-signal-safe: a signal handler may use it.
const char* errno_text(int err) noexcept;

/// "file: cannot open (cause)", the cause being errno_text(err); `file` goes
/// through printable().
std::string cannot_open(std::string_view file, int err);

/// How messages name a value that is not finite: "NaN", "Infinity" or
/// "-Infinity" ("" for a finite one).
std::string_view nonfinite_text(double v);

/// Throws NumericError "<what> is NaN" (or Infinity, -Infinity) unless `v` is
/// finite; with `number` >= 0 the message reads "<what> <number> is NaN".  The
/// text is built only when the value is not finite.
void require_finite(double v, std::string_view what, long number = -1);

/// Runs a program body and turns what it throws into the message on `err` and
/// the exit status: StopError prints its text bare (status 1); InputError,
/// FileError, UsageError and NumericError print "<program>: <message>"
/// (status 2), and so does any other std::exception, except std::bad_alloc:
/// "<program>: out of memory" (status 2).  Messages are printed through
/// printable(); with a StandardOutput alive and `err` std::cerr, the report
/// buffered so far goes out before the message, its last line ended first
/// when it was left open (StandardOutput::end_report_line), so the message
/// stands on a line of its own also in a log of both streams.  The body
/// returns the status of a normal end.
int run_main(std::string_view program, std::ostream& err, const std::function<int()>& body);

}  // namespace kevra
