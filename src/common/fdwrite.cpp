// The write loop over write(2).
#include "common/fdwrite.hpp"

#include <errno.h>   // for errno, EINTR, EAGAIN, EWOULDBLOCK, ENOSPC
#include <poll.h>    // for poll, pollfd, POLLOUT
#include <unistd.h>  // for write, ssize_t

namespace kevra {

int write_all(int fd, const char* p, std::size_t n) noexcept {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd pfd{fd, POLLOUT, 0};
                (void)::poll(&pfd, 1, -1);
                continue;
            }
            return errno;
        }
        if (w == 0) {
            errno = ENOSPC;
            return ENOSPC;  // nothing more fits
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

}  // namespace kevra
