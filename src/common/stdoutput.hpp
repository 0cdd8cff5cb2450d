// Standard output of the three programs: written through a buffer of its
// own, so that a reader that has quit or a full disk is an error of the run
// like any other failed write, not something the end of the program finds
// or never sees at all.
#pragma once

#include <limits.h>  // for PIPE_BUF

#include <cstddef>    // for size_t
#include <ostream>    // for ostream
#include <streambuf>  // for streambuf

namespace kevra {

/// The program's standard output (file descriptor 1) as an ostream.
///
/// A failed write throws FileError "standard output: <cause>" ("standard
/// output: Broken pipe", "standard output: No space left on device") from
/// the output operation that found it, so the program ends on the usual way
/// out (status 2, its files put back).  Output goes out by whole lines: a
/// write that completes a line writes everything up to its last newline and
/// keeps the unfinished rest in the buffer (8 KiB), so that a program killed
/// at any moment (SIGKILL) leaves every complete line and never half of one.
/// No single write() is longer than PIPE_BUF (4096 bytes on Linux), the most
/// that a pipe takes whole, and each ends at a line end: a stop cannot cut a
/// write to a pipe inside a line either.  Only a line longer than PIPE_BUF
/// goes out in pieces, each of at most PIPE_BUF bytes.  flush() writes
/// everything that is buffered, its unfinished last line in a write of its
/// own.
///
/// Constructing it sets SIGPIPE and SIGXFSZ to be ignored: a reader that
/// quits early, or a file that reaches the file-size limit, then shows as a
/// failed write (EPIPE, EFBIG) of this or any other file instead of ending
/// the process at once, with nothing cleaned up.  Programs started through
/// run_shell_command get the default actions back.
///
/// While it lives, std::cerr is tied to it: every write to standard error
/// first writes out what is buffered, so that with both streams in one file
/// (`>log 2>&1`) a message stands after the report that preceded it, and an
/// error is the last thing in the log (on a line of its own: see
/// end_report_line).  That write never throws (a message
/// must get out also while an error is being reported); when it fails, what
/// was buffered is lost, nothing more goes to standard output and the next
/// write or flush of stream() throws the FileError of that failure.
class StandardOutput {
public:
    StandardOutput();
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;
    /// Unties std::cerr and writes what is still buffered; a failure is no
    /// longer reported.
    ~StandardOutput();

    std::ostream& stream() { return os_; }

    /// Before an error message goes to `err`: when `err` is tied to a living
    /// StandardOutput (std::cerr is) and the report written to it so far does
    /// not end with a newline ("reading..."), ends the report's line -- a '\n'
    /// goes to standard output, as part of the report -- so that in a log of
    /// both streams the message stands on a line of its own.  Nothing else is
    /// changed: a report that is empty or ends with a newline, another stream
    /// as `err`, a report whose output has failed.  Never throws; the buffered
    /// report goes out with the message's flush of the tie.
    static void end_report_line(std::ostream& err) noexcept;

    /// For a stop handler that is about to say something on standard error:
    /// when the last byte that went out to standard output was not a newline
    /// (a line that flush() wrote before it was complete), writes one, so
    /// that the message follows the report's last line also in a log of both
    /// streams.  What is still buffered is not written.  Async-signal-safe.
    static void end_line_on_stop() noexcept;

private:
    class Buffer : public std::streambuf {
    public:
        Buffer() { setp(buf_, buf_ + sizeof buf_); }
        /// Writes the buffer out; false (and errno) when a write failed, now
        /// or before: after a failure nothing more is written.
        bool drain() noexcept;
        /// Writes the first `count` bytes of the buffer out, in writes of
        /// whole lines of at most PIPE_BUF bytes, and keeps the rest at its
        /// start; fails as drain() does.
        bool drain_first(std::size_t count) noexcept;
        /// Puts a '\n' into the buffer unless what was put so far, drained
        /// or not, ends with one or is nothing; never throws.
        void end_line() noexcept;

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;
        int sync() override;

    private:
        void drain_or_throw();
        /// Writes out the buffer's complete lines (throws as drain_or_throw).
        void drain_lines();
        /// Makes room in a full buffer: its complete lines go out, or all of
        /// it when it holds a single unfinished line.
        void make_room();

        bool line_open_ = false;  ///< the last byte drained was not '\n'
        int failed_ = 0;          ///< errno of the write that failed, 0 while none has
        char buf_[8192];
        // A line of up to PIPE_BUF bytes fits whole, so it goes out whole.
        static_assert(sizeof buf_ >= PIPE_BUF);
    };

    /// What std::cerr is tied to: flushing it drains the report buffer and
    /// never throws.  Nothing is written to it.
    class Drain : public std::streambuf {
    public:
        explicit Drain(Buffer& report) : report_(report) {}
        Buffer& report() noexcept { return report_; }

    protected:
        int sync() override;

    private:
        Buffer& report_;
    };

    Buffer buf_;
    std::ostream os_;
    Drain drain_buf_;
    std::ostream drain_;
    std::ostream* old_tie_ = nullptr;  ///< what std::cerr was tied to before
};

}  // namespace kevra
