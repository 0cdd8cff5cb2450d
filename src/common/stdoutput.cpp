// Standard output with its write errors seen.
#include "common/stdoutput.hpp"

#include <errno.h>   // for errno
#include <limits.h>  // for PIPE_BUF
#include <signal.h>  // for signal, SIGPIPE, SIGXFSZ, SIG_IGN
#include <string.h>  // for memcpy, memchr, memrchr, memmove
#include <unistd.h>  // for write, STDOUT_FILENO

#include <atomic>    // for atomic
#include <iostream>  // for cerr
#include <string>    // for string

#include "common/error.hpp"    // for FileError, errno_text
#include "common/fdwrite.hpp"  // for write_all

namespace kevra {

namespace {

/// Whether the last byte written to standard output was not a newline, for
/// the stop handler (end_line_on_stop).
std::atomic<bool> g_lineOpen{false};

static_assert(std::atomic<bool>::is_always_lock_free, "the stop handler reads it");

/// How much of the `n` bytes at `p` one write() takes: through the last
/// newline within the first PIPE_BUF bytes, so that a write to a pipe is
/// never split and never ends inside a line; PIPE_BUF bytes of a line longer
/// than that; all of `n` when it is no more than PIPE_BUF and holds no
/// newline (the unfinished end of a flush).
std::size_t piece_length(const char* p, std::size_t n) noexcept {
    constexpr std::size_t c_atomic = PIPE_BUF;
    if (n <= c_atomic && p[n - 1] == '\n') {
        return n;
    }
    const std::size_t window = n < c_atomic ? n : c_atomic;
    const void* last = ::memrchr(p, '\n', window);
    if (last == nullptr) {
        return window;
    }
    return static_cast<std::size_t>(static_cast<const char*>(last) - p) + 1;
}

}  // namespace

bool StandardOutput::Buffer::drain_first(std::size_t count) noexcept {
    const std::size_t held = static_cast<std::size_t>(pptr() - pbase());
    // Taken from the bytes themselves, however they were put (sputc writes
    // into the buffer without a virtual call).
    if (count > 0) {
        line_open_ = buf_[count - 1] != '\n';
    }
    if (failed_ != 0) {
        // Output went missing: whatever comes later is not written after a gap.
        setp(buf_, buf_ + sizeof buf_);
        errno = failed_;
        return false;
    }
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = piece_length(buf_ + done, count - done);
        if (const int err = write_all(STDOUT_FILENO, buf_ + done, n); err != 0) {
            // What is left stays unwritten: nothing more goes out.
            failed_ = err;
            setp(buf_, buf_ + sizeof buf_);
            errno = err;
            return false;
        }
        done += n;
        g_lineOpen.store(buf_[done - 1] != '\n');
    }
    // The unfinished rest moves to the front.
    ::memmove(buf_, buf_ + count, held - count);
    setp(buf_, buf_ + sizeof buf_);
    pbump(static_cast<int>(held - count));
    return true;
}

bool StandardOutput::Buffer::drain() noexcept {
    return drain_first(static_cast<std::size_t>(pptr() - pbase()));
}

void StandardOutput::Buffer::end_line() noexcept {
    const bool open = pptr() != pbase() ? pptr()[-1] != '\n' : line_open_;
    if (!open) {
        return;
    }
    if (pptr() == epptr()) {
        // A failure stays recorded for the next write of the report.
        (void)drain();
    }
    *pptr() = '\n';
    pbump(1);
}

void StandardOutput::Buffer::drain_or_throw() {
    if (!drain()) {
        throw FileError(std::string("standard output: ") + errno_text(errno));
    }
}

void StandardOutput::Buffer::drain_lines() {
    const std::size_t held = static_cast<std::size_t>(pptr() - pbase());
    const void* last = ::memrchr(pbase(), '\n', held);
    if (last == nullptr) {
        return;
    }
    const std::size_t count = static_cast<std::size_t>(static_cast<const char*>(last) - pbase()) + 1;
    if (!drain_first(count)) {
        throw FileError(std::string("standard output: ") + errno_text(errno));
    }
}

void StandardOutput::Buffer::make_room() {
    drain_lines();
    if (pptr() == epptr()) {
        drain_or_throw();  // one line longer than the buffer
    }
}

StandardOutput::Buffer::int_type StandardOutput::Buffer::overflow(int_type c) {
    if (pptr() == epptr()) {
        make_room();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        if (traits_type::to_char_type(c) == '\n') {
            drain_lines();
        }
    }
    return traits_type::not_eof(c);
}

std::streamsize StandardOutput::Buffer::xsputn(const char* s, std::streamsize n) {
    bool newline = false;
    for (std::streamsize done = 0; done < n;) {
        if (pptr() == epptr()) {
            make_room();
        }
        const std::streamsize room = epptr() - pptr();
        const std::streamsize k = n - done < room ? n - done : room;
        ::memcpy(pptr(), s + done, static_cast<std::size_t>(k));
        if (::memchr(s + done, '\n', static_cast<std::size_t>(k)) != nullptr) {
            newline = true;
        }
        pbump(static_cast<int>(k));
        done += k;
    }
    if (newline) {
        drain_lines();
    }
    return n;
}

int StandardOutput::Buffer::sync() {
    drain_or_throw();
    return 0;
}

int StandardOutput::Drain::sync() {
    // A failure is kept by the report buffer for its next write.
    (void)report_.drain();
    return 0;
}

void StandardOutput::end_report_line(std::ostream& err) noexcept {
    // std::cerr is tied to a Drain while a StandardOutput lives.
    std::ostream* const tied = err.tie();
    if (tied == nullptr) {
        return;
    }
    if (auto* const drain = dynamic_cast<Drain*>(tied->rdbuf())) {
        drain->report().end_line();
    }
}

void StandardOutput::end_line_on_stop() noexcept {
    if (g_lineOpen.load()) {
        [[maybe_unused]] const ssize_t w = ::write(STDOUT_FILENO, "\n", 1);
    }
}

StandardOutput::StandardOutput()
    : os_(&buf_), drain_buf_(buf_), drain_(&drain_buf_) {
    ::signal(SIGPIPE, SIG_IGN);
    // Likewise a file-size limit (ulimit -f): a write past it fails with
    // EFBIG ("File too large") instead of ending the process.
    ::signal(SIGXFSZ, SIG_IGN);
    // The buffer throws; the stream passes its exception on.
    os_.exceptions(std::ios::badbit);
    // Each write to standard error flushes the tie first.  It must not be os_,
    // whose flush throws: from a catch block or a destructor that would end
    // in std::terminate.
    old_tie_ = std::cerr.tie(&drain_);
}

StandardOutput::~StandardOutput() {
    std::cerr.tie(old_tie_);
    (void)buf_.drain();
}

}  // namespace kevra
