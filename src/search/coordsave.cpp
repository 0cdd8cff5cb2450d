// Save and restore of the user's coord file.
#include "search/coordsave.hpp"

#include <errno.h>     // for errno, EINTR, ENOENT
#include <fcntl.h>     // for open, O_RDONLY, O_NONBLOCK
#include <stdio.h>     // for rename
#include <string.h>    // for strerror
#include <sys/stat.h>  // for stat, lstat, fstat, chmod
#include <unistd.h>    // for read, write, close, unlink

#include <atomic>  // for atomic

#include "common/error.hpp"        // for FileError, UsageError
#include "common/stopsignals.hpp"  // for StopSignalBlock, set_stop_cleanup
#include "common/workfile.hpp"     // for write_work_file

namespace kevra {

namespace {

constexpr const char* c_coord = "coord";
constexpr const char* c_save = "coord.kevra_save";

/// True while a save exists that must be put back.
std::atomic<bool> g_armed{false};

/// Moves the save back over whatever the run left at coord.  Async-signal-
/// safe.  Returns 0, or the errno of the rename (the save is then left).
int put_back() noexcept {
    // A save that someone else removed leaves nothing to put back.
    return ::rename(c_save, c_coord) == 0 || errno == ENOENT ? 0 : errno;
}

/// The stop handler's part: put coord back, or say where the user's file is.
void put_back_on_stop() noexcept {
    if (g_armed.exchange(false) && put_back() != 0) {
        constexpr char c_msg[] = "kevra: cannot put coord back; it is kept in coord.kevra_save\n";
        [[maybe_unused]] const ssize_t w = ::write(STDERR_FILENO, c_msg, sizeof c_msg - 1);
    }
}

std::string why(int err) { return std::string(" (") + ::strerror(err) + ")"; }

/// What reading a file as a whole found.
enum class Read { Ok, Missing, NotRegular, Failed };

/// Reads the bytes of `file` (through a link).  Never blocks on a FIFO: it
/// is opened without waiting for a writer and refused as not regular.
Read read_regular(const char* file, std::string& bytes, mode_t* mode = nullptr) {
    const int fd = ::open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? Read::Missing : Read::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Read::NotRegular;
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
            return Read::Failed;
        }
        if (r == 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(r));
    }
    ::close(fd);
    return Read::Ok;
}

bool is_link(const char* file) {
    struct stat st {};
    return ::lstat(file, &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

std::string leftover_save_advice() {
    std::string saved, now;
    const bool save_read = read_regular(c_save, saved) == Read::Ok;
    struct stat st {};
    const bool coord_there = ::lstat(c_coord, &st) == 0;
    const bool coord_link = coord_there && S_ISLNK(st.st_mode);
    const bool same = save_read && read_regular(c_coord, now) == Read::Ok && now == saved;
    const bool save_link = is_link(c_save);

    std::string msg = std::string(c_save) + " exists: an earlier run ended before it could put " +
                      c_coord + " back, and ";
    if (!coord_there) {
        msg += "coord is missing. ";
    } else {
        msg += coord_link ? "coord, a link, " : "coord ";
        msg += same ? "still holds the same bytes" : "holds other bytes (a structure of that run)";
        msg += same && !save_link ? ", so removing coord.kevra_save loses no structure. " : ". ";
    }
    if (coord_link && !save_link) {
        // A save of the bytes beside the link itself: the bytes go back
        // through the link, which stays a link.
        msg +=
            "To put the saved bytes back through the link: 'cp coord.kevra_save coord', then "
            "remove coord.kevra_save";
    } else {
        msg += save_link
                   ? "coord.kevra_save is your coord, a link: put it back with "
                     "'mv coord.kevra_save coord'"
                   : "coord.kevra_save is your coord: put it back with 'mv coord.kevra_save coord'";
    }
    return msg + ". Nothing was changed";
}

CoordSave::CoordSave() {
    const StopSignalBlock block;
    struct stat st {};
    if (::lstat(c_save, &st) == 0 || errno != ENOENT) {
        throw UsageError(leftover_save_advice());
    }
    if (::lstat(c_coord, &st) != 0) {
        if (errno == ENOENT) {
            return;  // nothing to save
        }
        throw FileError(std::string(c_coord) + ": cannot look at it" + why(errno));
    }
    const bool link = S_ISLNK(st.st_mode);
    if (!link && !S_ISREG(st.st_mode)) {
        throw UsageError("coord: not a regular file. Nothing was changed");
    }
    std::string bytes;
    mode_t mode = 0600;
    const Read r = read_regular(c_coord, bytes, &mode);
    if (r == Read::NotRegular || (r == Read::Missing && !link)) {
        throw UsageError("coord: not a regular file. Nothing was changed");
    }
    if (r == Read::Failed) {
        throw FileError(std::string(c_coord) + ": cannot read it for the save" + why(errno));
    }
    const bool copy = r == Read::Ok;  // else a link to nothing: no copy for the run
    if (::rename(c_coord, c_save) != 0) {
        throw FileError(std::string(c_coord) + ": cannot move it aside to " + c_save + why(errno));
    }
    g_armed.store(true);
    set_stop_cleanup(put_back_on_stop);
    if (!copy) {
        return;
    }
    try {
        write_work_file(c_coord, bytes);
        if (::chmod(c_coord, mode) != 0) {
            throw FileError(std::string(c_coord) + ": cannot set its permissions" + why(errno));
        }
    } catch (const FileError& e) {
        g_armed.store(false);
        set_stop_cleanup(nullptr);
        ::unlink(c_coord);
        const std::string kept = put_back() == 0 ? "" : "; it is kept in coord.kevra_save";
        throw FileError(std::string(e.what()) + kept);
    }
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
        throw FileError(std::string(c_coord) + ": cannot restore it from " + c_save + why(err));
    }
}

}  // namespace kevra
