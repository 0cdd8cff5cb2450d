// Save and restore of the user's coord file, and the lock on the working
// directory.
#include "search/coordsave.hpp"

#include <errno.h>     // for errno, EINTR, ENOENT, EEXIST, EWOULDBLOCK
#include <fcntl.h>     // for open, O_RDONLY, O_NONBLOCK, O_DIRECTORY, AT_FDCWD
#include <stdio.h>     // for rename, renameat2, RENAME_NOREPLACE
#include <string.h>    // for strerrordesc_np
#include <sys/file.h>  // for flock, LOCK_EX, LOCK_NB
#include <sys/stat.h>  // for stat, lstat, fstat, chmod
#include <unistd.h>    // for read, write, close, unlink, link, readlink

#include <atomic>            // for atomic
#include <cstddef>           // for size_t
#include <initializer_list>  // for initializer_list
#include <string_view>       // for string_view

#include "common/error.hpp"        // for FileError, UsageError
#include "common/stopsignals.hpp"  // for StopSignalBlock, set_stop_cleanup
#include "common/workfile.hpp"     // for write_work_file, file_kind_name

namespace kevra {

namespace {

constexpr const char* c_coord = "coord";
constexpr const char* c_save = "coord.kevra_save";

/// True while a save exists that must be put back.
std::atomic<bool> g_armed{false};
/// Device and inode of the user's coord as it was moved aside: only that
/// file is ever moved back.
std::atomic<dev_t> g_saveDev{0};
std::atomic<ino_t> g_saveIno{0};

static_assert(std::atomic<dev_t>::is_always_lock_free && std::atomic<ino_t>::is_always_lock_free,
              "the stop handler reads these atomics");

/// What an attempt to put coord back found.
enum class PutBack {
    Done,      ///< coord is back
    Failed,    ///< the rename (or the look at the save) failed with `err`
    Gone,      ///< no coord.kevra_save any more
    Replaced,  ///< coord.kevra_save is another file than the one moved there
};

struct PutBackResult {
    PutBack what = PutBack::Done;
    int err = 0;
};

/// The result a destructor could not report.
PutBackResult g_unreported;

/// Moves the save back over whatever the run left at coord, provided it is
/// still the file that was moved aside.  Async-signal-safe.
PutBackResult put_back() noexcept {
    struct stat st {};
    if (::lstat(c_save, &st) != 0) {
        return errno == ENOENT ? PutBackResult{PutBack::Gone, 0}
                               : PutBackResult{PutBack::Failed, errno};
    }
    if (st.st_dev != g_saveDev.load() || st.st_ino != g_saveIno.load()) {
        return {PutBack::Replaced, 0};
    }
    if (::rename(c_save, c_coord) != 0) {
        return {PutBack::Failed, errno};
    }
    return {};
}

/// The text of an errno value.  Unlike strerror it only looks the text up
/// in a constant table (the untranslated texts, as strerror gives them in
/// the C locale), so a signal handler may use it.
const char* error_text(int err) noexcept {
    const char* text = ::strerrordesc_np(err);
    return text != nullptr ? text : "Unknown error";
}

/// A message put together without allocating, for the stop handler; what
/// does not fit is cut off.
class MessageBuffer {
public:
    void add(const char* text) noexcept {
        for (const char* p = text; *p != '\0' && used_ < sizeof buf_; ++p) {
            buf_[used_++] = *p;
        }
    }
    const char* data() const noexcept { return buf_; }
    std::size_t size() const noexcept { return used_; }

private:
    char buf_[400];
    std::size_t used_ = 0;
};

/// Why coord is not back, as every way out says it.  Async-signal-safe.
void describe(PutBackResult r, MessageBuffer& m) noexcept {
    m.add("cannot put coord back");
    switch (r.what) {
    case PutBack::Failed:
        m.add(" (");
        m.add(error_text(r.err));
        m.add("); your coord is kept in coord.kevra_save");
        break;
    case PutBack::Gone:
        m.add(": coord.kevra_save, where your coord was kept, is gone (moved or removed during the "
              "run); coord is left as it is");
        break;
    case PutBack::Replaced:
        m.add(": coord.kevra_save is no longer the file your coord was moved to (replaced during the "
              "run); it and coord are left as they are");
        break;
    case PutBack::Done: break;
    }
}

std::string describe(PutBackResult r) {
    MessageBuffer m;
    describe(r, m);
    return std::string(m.data(), m.size());
}

/// The stop handler's part: put coord back, or say why it is not.
void put_back_on_stop() noexcept {
    if (!g_armed.exchange(false)) {
        return;
    }
    const PutBackResult r = put_back();
    if (r.what == PutBack::Done) {
        return;
    }
    MessageBuffer m;
    m.add("kevra: ");
    describe(r, m);
    m.add("\n");
    [[maybe_unused]] const ssize_t w = ::write(STDERR_FILENO, m.data(), m.size());
}

std::string why(int err) { return std::string(" (") + error_text(err) + ")"; }

/// What reading a file as a whole found.
enum class Read { Ok, Missing, NotRegular, Failed };

/// Reads the bytes of `file` (through a link).  Only a regular file is
/// opened: a FIFO or device is refused as not regular without being opened.
Read read_regular(const char* file, std::string& bytes, mode_t* mode = nullptr) {
    struct stat st {};
    if (::stat(file, &st) != 0) {
        return errno == ENOENT ? Read::Missing : Read::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        return Read::NotRegular;
    }
    const int fd = ::open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? Read::Missing : Read::Failed;
    }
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

/// What stands at a name, for the advice on a leftover save.
struct Found {
    bool there = false;     ///< something stands there (a link to nothing included)
    bool link = false;      ///< it is a symbolic link
    bool dangling = false;  ///< a link to nothing
    bool file = false;      ///< a regular file, or a link to one
    bool read = false;      ///< a file whose bytes were read
    nlink_t names = 0;      ///< hard links of what stands there (not of a link's target)
    std::string kind;       ///< what it is when it is no file: "a directory", "a link to nothing"
    std::string unread;     ///< why a file could not be read: " (Permission denied)"
    std::string bytes;
};

Found look_at(const char* name) {
    Found f;
    struct stat st {};
    if (::lstat(name, &st) != 0) {
        return f;
    }
    f.there = true;
    f.link = S_ISLNK(st.st_mode);
    f.names = st.st_nlink;
    if (f.link && ::stat(name, &st) != 0) {
        f.dangling = errno == ENOENT;
        f.kind = f.dangling ? "a link to nothing" : "a link that cannot be followed" + why(errno);
        return f;
    }
    if (const char* kind = file_kind_name(st.st_mode)) {
        f.kind = std::string(f.link ? "a link to " : "") + kind;
        return f;
    }
    f.file = true;
    f.read = read_regular(name, f.bytes) == Read::Ok;
    if (!f.read) {
        f.unread = why(errno);
    }
    return f;
}

/// The message of a run that finds another one in the directory.
std::string another_run_message() {
    struct stat st {};
    const bool saved = ::lstat(c_save, &st) == 0;
    return std::string("another kevra run is working in this directory") +
           (saved ? " (coord is kept in coord.kevra_save until it ends)" : "") +
           ". Nothing was changed";
}

/// True for the names under which a run writes or removes files of its own
/// in the working directory: the structure files and trajectories, the
/// scratch pair and result of the RMSD comparisons, the QM job files and
/// results.
bool is_work_file_name(std::string_view name) {
    for (const char* fixed : {"zelta.trj", "tmpcoord1", "tmpcoord2", ".RMSD", "inp", "ORCA.XYZ",
                              "inp.engrad", "kevra_qm.out", ".QUENNA"}) {
        if (name == fixed) {
            return true;
        }
    }
    for (const std::string_view stem : {"scoord.", "tmpcoord_kevra.", "zelta.trj."}) {
        if (name.size() > stem.size() && name.substr(0, stem.size()) == stem &&
            name.find_first_not_of("0123456789", stem.size()) == std::string_view::npos) {
            return true;
        }
    }
    return false;
}

/// When the link `coord` leads, directly or through further links, through
/// an existing file of the working directory that is a work file of the
/// run, that file's name; otherwise "".
std::string work_file_behind_link() {
    struct stat here {};
    if (::stat(".", &here) != 0) {
        return "";
    }
    std::string path = c_coord;
    for (int hop = 0; hop < 40; ++hop) {  // as far as the kernel follows links
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return "";
        }
        char target[4096];
        const ssize_t len = ::readlink(path.c_str(), target, sizeof target);
        if (len <= 0 || static_cast<std::size_t>(len) == sizeof target) {
            return "";
        }
        // A relative target counts from the directory of the link.
        const std::string_view text(target, static_cast<std::size_t>(len));
        const auto link_slash = path.rfind('/');
        std::string next = text.front() == '/' || link_slash == std::string::npos
                               ? std::string(text)
                               : path.substr(0, link_slash + 1) + std::string(text);
        const auto slash = next.rfind('/');
        const std::string name = slash == std::string::npos ? next : next.substr(slash + 1);
        const std::string dir = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : next.substr(0, slash);
        struct stat dir_st {};
        if (is_work_file_name(name) && ::lstat(next.c_str(), &st) == 0 &&
            ::stat(dir.c_str(), &dir_st) == 0 && dir_st.st_dev == here.st_dev &&
            dir_st.st_ino == here.st_ino) {
            return name;
        }
        path = std::move(next);
    }
    return "";
}

/// Moves coord to coord.kevra_save without ever replacing a file there.
/// Returns 0 or an errno value (EEXIST: something stands there).
int move_aside() noexcept {
    if (::renameat2(AT_FDCWD, c_coord, AT_FDCWD, c_save, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // The file system does not take the flag.  A new hard link never
    // replaces either (and links a symbolic link itself, not its target).
    if (::link(c_coord, c_save) == 0) {
        if (::unlink(c_coord) != 0) {
            const int err = errno;
            ::unlink(c_save);
            return err;
        }
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
        return errno;
    }
    // Neither: a rename after a last look, with only the lock (when held)
    // to keep another run out meanwhile.
    struct stat st {};
    if (::lstat(c_save, &st) == 0) {
        return EEXIST;
    }
    return ::rename(c_coord, c_save) == 0 ? 0 : errno;
}

/// Puts coord back unless that was done already, with the stop signals
/// blocked: a signal that comes meanwhile ends the program afterwards.
PutBackResult finish() {
    const StopSignalBlock block;
    if (!g_armed.exchange(false)) {
        return {};
    }
    set_stop_cleanup(nullptr);
    return put_back();
}

}  // namespace

std::string leftover_save_advice() {
    const std::string nothing_changed = ". Nothing was changed";
    const Found save = look_at(c_save);
    const Found coord = look_at(c_coord);

    // A save that holds no structure is never advised over a coord.  A link
    // to nothing may be the user's own coord, which a run moves aside as it
    // is; it goes back where nothing stands.
    if (!save.file && !(save.dangling && !coord.there)) {
        return std::string(c_save) + " exists but is " + save.kind +
               ", which holds no structure: rename or remove it before you run kevra here" +
               nothing_changed;
    }
    if (save.read && save.bytes.empty() && coord.read && !coord.bytes.empty()) {
        return std::string(c_save) +
               " exists but is empty, so it holds no structure, while coord holds one: remove "
               "coord.kevra_save to go on with coord as it is" +
               nothing_changed;
    }

    std::string msg = std::string(c_save) + " exists: an earlier run ended before it could put " +
                      c_coord + " back, and ";
    if (!coord.there) {
        msg += "coord is missing. ";
    } else if (!coord.file) {
        msg += "coord is " + coord.kind + ". ";
    } else if (!coord.read) {
        msg += "coord cannot be read" + coord.unread + ". ";
    } else if (save.file && !save.read) {
        msg += "coord.kevra_save cannot be read" + save.unread + ". ";
    } else {
        const bool same = coord.bytes == save.bytes;
        msg += coord.link ? "coord, a link, " : "coord ";
        msg += same ? "still holds the same bytes" : "holds other bytes (a structure of that run)";
        if (same && !save.link) {
            // The save is the user's file itself: with other hard links,
            // removing it would part them from coord.
            msg += save.names > 1
                       ? ", but coord.kevra_save has other names (hard links), which removing it "
                         "would cut off. "
                       : ", so removing coord.kevra_save loses no structure. ";
        } else {
            msg += ". ";
        }
    }
    if (coord.there && !coord.file) {
        // mv would move the save into a directory, or through a link.
        msg +=
            "Move coord out of the way, then put coord.kevra_save back with "
            "'mv coord.kevra_save coord'";
    } else if (coord.link && !save.link) {
        // A save of the bytes beside the link itself: the bytes go back
        // through the link, which stays a link.
        msg +=
            "To put the saved bytes back through the link: 'cp coord.kevra_save coord', then "
            "remove coord.kevra_save";
    } else {
        msg += save.link
                   ? "coord.kevra_save is your coord, a link: put it back with "
                     "'mv coord.kevra_save coord'"
                   : "coord.kevra_save is your coord: put it back with 'mv coord.kevra_save coord'";
    }
    return msg + nothing_changed;
}

CoordSave::DirectoryLock::DirectoryLock() {
    fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        return;  // unlocked; the run meets the cause at its first file
    }
    int rc = 0;
    while ((rc = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc == 0) {
        return;
    }
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    if (err == EWOULDBLOCK) {
        throw UsageError(another_run_message());
    }
    // Any other failure: a file system that does not lock directories.
}

CoordSave::DirectoryLock::~DirectoryLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

CoordSave::CoordSave() {
    const StopSignalBlock block;
    struct stat st {};
    if (::lstat(c_save, &st) == 0) {
        throw UsageError(leftover_save_advice());
    }
    if (errno != ENOENT) {
        throw FileError(std::string(c_save) + ": cannot look at it" + why(errno));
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
    if (link) {
        const std::string work = work_file_behind_link();
        if (!work.empty()) {
            throw UsageError("coord is a link to " + work +
                             ", which this run replaces: make coord a copy instead "
                             "('cp --remove-destination " +
                             work + " coord'). Nothing was changed");
        }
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
    if (const int err = move_aside()) {
        if (err == EEXIST) {
            throw UsageError(lock_.held() ? leftover_save_advice() : another_run_message());
        }
        throw FileError(std::string(c_coord) + ": cannot move it aside to " + c_save + why(err));
    }
    // What was moved is what the lstat above saw: a rename keeps the inode.
    g_saveDev.store(st.st_dev);
    g_saveIno.store(st.st_ino);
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
        const PutBackResult back = put_back();
        throw FileError(std::string(e.what()) +
                        (back.what == PutBack::Done ? "" : "; " + describe(back)));
    }
}

CoordSave::~CoordSave() { g_unreported = finish(); }

void CoordSave::restore() {
    const PutBackResult r = finish();
    if (r.what != PutBack::Done) {
        throw FileError(describe(r));
    }
}

std::string unreported_restore_failure() {
    const PutBackResult r = g_unreported;
    g_unreported = {};
    return r.what == PutBack::Done ? "" : describe(r);
}

}  // namespace kevra
