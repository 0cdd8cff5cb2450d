// Standard output of the three programs: written through a buffer of its
// own, so that a reader that has quit or a full disk is an error of the run
// like any other failed write, not something the end of the program finds
// or never sees at all.
#pragma once

#include <ostream>    // for ostream
#include <streambuf>  // for streambuf

namespace kevra {

/// The program's standard output (file descriptor 1) as an ostream.
///
/// A failed write throws FileError "standard output: <cause>" ("standard
/// output: Broken pipe", "standard output: No space left on device") from
/// the output operation that found it, so the program ends on the usual way
/// out (status 2, its files put back).  Output is buffered (8 KiB), by lines
/// when standard output is a terminal; flush() writes what is buffered.
///
/// Constructing it sets SIGPIPE and SIGXFSZ to be ignored: a reader that
/// quits early, or a file that reaches the file-size limit, then shows as a
/// failed write (EPIPE, EFBIG) of this or any other file instead of ending
/// the process at once, with nothing cleaned up.  Programs started through
/// run_shell_command get the default actions back.
class StandardOutput {
public:
    StandardOutput();
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;
    /// Writes what is still buffered; a failure is no longer reported.
    ~StandardOutput();

    std::ostream& stream() { return os_; }

private:
    class Buffer : public std::streambuf {
    public:
        explicit Buffer(bool by_lines) : by_lines_(by_lines) { setp(buf_, buf_ + sizeof buf_); }
        /// Writes the buffer out; false (and errno) when a write failed.
        bool drain() noexcept;

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;
        int sync() override;

    private:
        void drain_or_throw();

        bool by_lines_;
        char buf_[8192];
    };

    Buffer buf_;
    std::ostream os_;
};

}  // namespace kevra
