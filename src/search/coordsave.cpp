// Save and restore of the user's coord file.
#include "search/coordsave.hpp"

#include <errno.h>     // for errno, EINTR, ENOENT
#include <fcntl.h>     // for open, O_WRONLY
#include <limits.h>    // for PATH_MAX
#include <stdio.h>     // for rename
#include <string.h>    // for memcmp, strerror
#include <sys/stat.h>  // for mode_t
#include <unistd.h>    // for readlink, symlink, unlink, read, write, close

#include <atomic>        // for atomic
#include <filesystem>    // for copy_file, status, symlink_status, read_symlink
#include <fstream>       // for ifstream
#include <iterator>      // for istreambuf_iterator
#include <string>        // for string
#include <system_error>  // for error_code

#include "common/error.hpp"        // for FileError, UsageError
#include "common/stopsignals.hpp"  // for StopSignalBlock, set_stop_cleanup

namespace kevra {

namespace {

constexpr const char* c_coord = "coord";
constexpr const char* c_save = "coord.kevra_save";

/// What putting coord back needs, prepared before the save is armed.
struct SavedCoord {
    bool link = false;
    std::string target;  ///< the text of the link
    std::string bytes;   ///< the content of the linked file
    mode_t mode = 0;     ///< its permissions, should it have to be made anew
};

SavedCoord g_saved;
/// True while a save exists that must be put back.
std::atomic<bool> g_armed{false};

bool write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

/// True when the file holds exactly the saved bytes.  Async-signal-safe.
bool holds_saved_bytes(const char* file) {
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char chunk[4096];
    std::size_t at = 0;
    bool same = false;
    for (;;) {
        const ssize_t r = ::read(fd, chunk, sizeof chunk);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            same = r == 0 && at == g_saved.bytes.size();
            break;
        }
        const auto n = static_cast<std::size_t>(r);
        if (n > g_saved.bytes.size() - at || ::memcmp(chunk, g_saved.bytes.data() + at, n) != 0) {
            break;
        }
        at += n;
    }
    ::close(fd);
    return same;
}

/// Puts coord back from the save.  Async-signal-safe: system calls on the
/// prepared state only.  Returns 0, or the errno of the step that failed
/// (the save is then left).
int put_back() noexcept {
    if (!g_saved.link) {
        // A save that someone else removed leaves nothing to put back.
        return ::rename(c_save, c_coord) == 0 || errno == ENOENT ? 0 : errno;
    }
    char now[PATH_MAX];
    const ssize_t len = ::readlink(c_coord, now, sizeof now);
    const bool same_link = len == static_cast<ssize_t>(g_saved.target.size()) &&
                           ::memcmp(now, g_saved.target.data(), g_saved.target.size()) == 0;
    if (same_link && holds_saved_bytes(c_coord)) {
        // Untouched (a run without QM): the user's file is not written at all.
        return ::unlink(c_save) == 0 || errno == ENOENT ? 0 : errno;
    }
    if (!same_link) {
        // The run replaced or removed the link: make it again.
        if (::unlink(c_coord) != 0 && errno != ENOENT) {
            return errno;
        }
        if (::symlink(g_saved.target.c_str(), c_coord) != 0) {
            return errno;
        }
    }
    const int fd = ::open(c_coord, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, g_saved.mode);
    if (fd < 0) {
        return errno;
    }
    const bool written = write_all(fd, g_saved.bytes.data(), g_saved.bytes.size());
    const int write_errno = errno;
    if (::close(fd) != 0 && written) {
        return errno;
    }
    if (!written) {
        return write_errno;
    }
    return ::unlink(c_save) == 0 || errno == ENOENT ? 0 : errno;
}

/// The stop handler's part: put coord back, or say where the user's file is.
void put_back_on_stop() noexcept {
    if (g_armed.exchange(false) && put_back() != 0) {
        constexpr char c_msg[] = "kevra: cannot put coord back; it is kept in coord.kevra_save\n";
        [[maybe_unused]] const ssize_t w = ::write(STDERR_FILENO, c_msg, sizeof c_msg - 1);
    }
}

std::string read_bytes(const char* file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        throw FileError(std::string(file) + ": cannot read it for the save");
    }
    return bytes;
}

}  // namespace

CoordSave::CoordSave() {
    namespace fs = std::filesystem;
    const StopSignalBlock block;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(c_save, ec))) {
        throw UsageError(std::string(c_save) +
                         " exists (left by an earlier run?); move it back to coord or remove it. "
                         "Nothing was changed");
    }
    const fs::file_status st = fs::status(c_coord, ec);
    if (!fs::exists(st)) {
        return;
    }
    SavedCoord saved;
    saved.link = fs::is_symlink(fs::symlink_status(c_coord, ec));
    if (saved.link) {
        saved.target = fs::read_symlink(c_coord, ec).string();
        if (ec) {
            throw FileError(std::string(c_coord) + ": cannot read the link (" + ec.message() + ")");
        }
        saved.bytes = read_bytes(c_coord);
        saved.mode = static_cast<mode_t>(st.permissions() & fs::perms::mask);
    }
    if (!fs::copy_file(c_coord, c_save, ec)) {
        const std::string why = ec.message();
        fs::remove(c_save, ec);  // no half copy stands in the way of the next run
        throw FileError(std::string(c_save) + ": cannot write the copy of coord (" + why + ")");
    }
    g_saved = std::move(saved);
    g_armed.store(true);
    set_stop_cleanup(put_back_on_stop);
}

CoordSave::~CoordSave() {
    try {
        restore();
    } catch (...) {
        // The save stays; nothing more can be done on this way out.
    }
}

void CoordSave::restore() {
    const StopSignalBlock block;
    if (!g_armed.exchange(false)) {
        return;
    }
    set_stop_cleanup(nullptr);
    if (const int err = put_back()) {
        throw FileError(std::string(c_coord) + ": cannot restore it from " + c_save + " (" +
                        ::strerror(err) + ")");
    }
}

}  // namespace kevra
