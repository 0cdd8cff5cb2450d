// The start-up guard of the standard descriptors.
#include "common/stdfds.hpp"

#include <errno.h>   // for errno, EBADF
#include <fcntl.h>   // for open, fcntl, F_GETFD, O_RDONLY, O_WRONLY
#include <unistd.h>  // for dup2, close, STDERR_FILENO

#include <string>  // for string

#include "common/error.hpp"    // for ExitStatus, errno_text
#include "common/fdwrite.hpp"  // for write_all

namespace kevra {

namespace {

/// Writes `program: text` and a newline to standard error; a failure is
/// ignored, as nothing else could say it.
void say(std::string_view program, const std::string& text) noexcept {
    try {
        const std::string line = std::string(program) + ": " + text + "\n";
        (void)write_all(STDERR_FILENO, line.data(), line.size());
    } catch (...) {
    }
}

/// Opens /dev/null onto `fd`; 0 or the errno value of the failure.
int open_null_onto(int fd) noexcept {
    const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got < 0) {
        return errno;
    }
    // The lower descriptors are open by now, so `got` is `fd`; should it not
    // be, it is moved there.
    if (got != fd) {
        const int moved = ::dup2(got, fd);
        const int err = errno;
        ::close(got);
        if (moved < 0) {
            return err;
        }
    }
    return 0;
}

}  // namespace

int ensure_standard_descriptors(std::string_view program) noexcept {
    bool output_closed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        if (const int err = open_null_onto(fd); err != 0) {
            say(program, "/dev/null: cannot open (" + std::string(errno_text(err)) + ")");
            return static_cast<int>(ExitStatus::BadInput);
        }
        output_closed = output_closed || fd == 1;
    }
    if (output_closed) {
        say(program, std::string("standard output: ") + errno_text(EBADF));
        return static_cast<int>(ExitStatus::BadInput);
    }
    return 0;
}

}  // namespace kevra
