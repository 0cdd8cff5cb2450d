// Creation and writing of work files.
#include "common/workfile.hpp"

#include <errno.h>     // for errno, EINTR, ENOENT
#include <fcntl.h>     // for open, O_RDONLY, O_WRONLY, O_CREAT, O_EXCL, O_NOFOLLOW, O_CLOEXEC
#include <stdio.h>     // for rename
#include <sys/stat.h>  // for lstat, S_ISREG, S_ISLNK, ...
#include <unistd.h>    // for read, close, unlink

#include <cstring>    // for memcpy
#include <stdexcept>  // for logic_error
#include <utility>    // for move

#include "common/error.hpp"        // for FileError, errno_text
#include "common/fdwrite.hpp"      // for write_all
#include "common/stopsignals.hpp"  // for RemoveOnStop

namespace kevra {

namespace {

/// Throws FileError "<file>: cannot open for writing (<why>)".
[[noreturn]] void throw_cannot_open_for_writing(const std::string& file, const std::string& why) {
    throw FileError(file + ": cannot open for writing (" + why + ")");
}

/// Creates the new file `file`: O_EXCL never opens anything that stands
/// there (a link or FIFO put in place since prepare_work_file included).  A
/// failure names `shown`.
int create(const std::string& file, const std::string& shown) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw_cannot_open_for_writing(shown, errno_text(errno));
    }
    return fd;
}

/// Closes `fd`; 0 on success, else the errno of the failure.  A close
/// interrupted by a signal has closed the file all the same on Linux.
int close_file(int fd) { return ::close(fd) == 0 || errno == EINTR ? 0 : errno; }

[[noreturn]] void cannot_write(const std::string& file, int err) {
    ::unlink(file.c_str());
    throw FileError(file + ": cannot write (" + errno_text(err) + ")");
}

/// Refuses what prepare_work_file refuses; a regular file or a link at
/// `file` is removed when `remove` is set and otherwise left.
void check_work_file_place(const std::string& file, bool remove) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            return;
        }
        throw_cannot_open_for_writing(file, errno_text(errno));
    }
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
        if (remove && ::unlink(file.c_str()) != 0 && errno != ENOENT) {
            throw_cannot_open_for_writing(file, errno_text(errno));
        }
        return;
    }
    const char* kind = file_kind_name(st.st_mode);
    throw_cannot_open_for_writing(file, kind != nullptr
                                            ? std::string("it is ") + kind + ", not a regular file"
                                            : std::string("it is not a regular file"));
}

}  // namespace

const char* file_kind_name(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return nullptr;
}

void prepare_work_file(const std::string& file) { check_work_file_place(file, true); }

std::string unfinished_name(const std::string& file) { return file + c_unfinishedSuffix; }

void write_work_file(const std::string& file, std::string_view text) {
    // The new bytes go to a file of their own and replace the old file by one
    // rename once they are whole: whatever ends the run meanwhile (a stop, a
    // kill, a full disk) leaves the old file as it was.
    check_work_file_place(file, false);
    const std::string part = unfinished_name(file);
    prepare_work_file(part);
    const RemoveOnStop unfinished(part.c_str());
    const int fd = create(part, file);
    const int write_err = write_all(fd, text.data(), text.size());
    const int close_err = close_file(fd);
    if (write_err != 0 || close_err != 0) {
        ::unlink(part.c_str());
        throw FileError(file + ": cannot write (" +
                        errno_text(write_err != 0 ? write_err : close_err) + ")");
    }
    if (::rename(part.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(part.c_str());
        throw_cannot_open_for_writing(file, errno_text(err));
    }
}

WorkFileStream::WorkFileStream(std::string file) : file_(std::move(file)) {
    prepare_work_file(file_);
    buffer_ = std::make_unique<char[]>(c_bufferSize);
    fd_ = create(file_, file_);
}

WorkFileStream::~WorkFileStream() {
    if (fd_ >= 0) {
        (void)write_all(fd_, buffer_.get(), used_);
        ::close(fd_);
    }
}

void WorkFileStream::write(std::string_view text) {
    if (fd_ < 0) {
        throw std::logic_error(file_ + ": written after it was closed");
    }
    if (text.size() > c_bufferSize - used_) {
        put(buffer_.get(), used_);
        used_ = 0;
        if (text.size() >= c_bufferSize) {
            put(text.data(), text.size());
            return;
        }
    }
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
}

void WorkFileStream::close() {
    if (fd_ < 0) {
        return;
    }
    put(buffer_.get(), used_);
    used_ = 0;
    const int fd = fd_;
    fd_ = -1;
    if (const int err = close_file(fd)) {
        cannot_write(file_, err);
    }
}

void WorkFileStream::put(const char* p, std::size_t n) {
    if (const int err = write_all(fd_, p, n)) {
        fail(err);
    }
}

void WorkFileStream::fail(int err) {
    ::close(fd_);
    fd_ = -1;
    used_ = 0;
    cannot_write(file_, err);
}

WholeRead read_regular_file(const char* file, std::string& bytes, mode_t* mode) {
    struct stat st {};
    if (::stat(file, &st) != 0) {
        return errno == ENOENT ? WholeRead::Missing : WholeRead::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        return WholeRead::NotRegular;
    }
    const int fd = ::open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? WholeRead::Missing : WholeRead::Failed;
    }
    // Replaced by something else since the stat: still never read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return WholeRead::NotRegular;
    }
    if (mode != nullptr) {
        *mode = st.st_mode & 0777;
    }
    bytes.clear();
    char chunk[4096];
    for (;;) {
        const ssize_t r = ::read(fd, chunk, sizeof chunk);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return WholeRead::Failed;
        }
        if (r == 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(r));
    }
    ::close(fd);
    return WholeRead::Ok;
}

}  // namespace kevra
