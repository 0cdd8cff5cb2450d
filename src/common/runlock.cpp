// The lock file of a working directory.
#include "common/runlock.hpp"

#include <errno.h>     // for errno, EINTR, EWOULDBLOCK, EACCES, ENOENT, EEXIST
#include <fcntl.h>     // for open, O_RDWR, O_CREAT, O_EXCL, O_NOFOLLOW, O_NONBLOCK, O_CLOEXEC
#include <sys/file.h>  // for flock, LOCK_EX, LOCK_NB
#include <sys/stat.h>  // for fstat, lstat, S_ISREG, S_ISLNK
#include <unistd.h>    // for close

#include <string>        // for string

#include "common/error.hpp"     // for FileError, UsageError, errno_text
#include "common/workfile.hpp"  // for file_kind_name

namespace kevra {

namespace {

[[noreturn]] void not_a_file(const char* file, const char* kind) {
    throw UsageError(std::string(file) + " is " + kind +
                     ", not the lock file of a run: rename or remove it before a run here. "
                     "Nothing was changed");
}

}  // namespace

RunLock::RunLock(const char* file) {
    // O_NONBLOCK: a FIFO put in the place never holds the start up.
    constexpr int c_flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // The file is opened as it stands or created new, never both in one
    // call, so that the run knows whether it made the file.  Between the two
    // another run may make or remove it: a few more tries settle that.
    for (int attempt = 0; attempt < 8; ++attempt) {
        fd_ = ::open(file, O_RDWR | c_flags);
        if (fd_ >= 0 || errno != ENOENT) {
            break;
        }
        fd_ = ::open(file, O_RDWR | O_CREAT | O_EXCL | c_flags, 0666);
        if (fd_ >= 0) {
            created_ = true;
            break;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    if (fd_ < 0 && errno == EACCES) {
        // Another user's lock file in a shared directory: a local file
        // system locks it all the same; one that wants a descriptor open
        // for writing gives no lock (Unavailable).  A directory where the
        // file cannot be created has none to open.
        fd_ = ::open(file, O_RDONLY | c_flags);
        if (fd_ >= 0) {
            write_error_ = EACCES;
        } else if (errno == ENOENT) {
            errno = EACCES;
        }
    }
    if (fd_ < 0) {
        const int err = errno;
        struct stat st {};
        if (::lstat(file, &st) == 0) {
            if (S_ISLNK(st.st_mode)) {
                not_a_file(file, "a symbolic link");
            }
            if (const char* kind = file_kind_name(st.st_mode)) {
                not_a_file(file, kind);
            }
        }
        throw FileError(std::string(file) + ": cannot open for writing (" +
                        errno_text(err) + ")");
    }
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        const char* kind = file_kind_name(st.st_mode);
        not_a_file(file, kind != nullptr ? kind : "no regular file");
    }
    int rc = 0;
    while ((rc = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc == 0) {
        state_ = State::Held;
        return;
    }
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    if (err == EWOULDBLOCK) {
        state_ = State::Busy;
    } else {
        state_ = State::Unavailable;  // ENOLCK, or a file system without locks
        error_ = err;
    }
}

RunLock::~RunLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace kevra
