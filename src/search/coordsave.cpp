// Save and restore of the user's coord file, and the lock on the working
// directory.
#include "search/coordsave.hpp"

#include <errno.h>     // for errno, ENOENT, EEXIST, EINVAL, ENOSYS, EPERM, EOPNOTSUPP, EBADF
#include <fcntl.h>     // for open, O_RDONLY, O_DIRECTORY, O_CLOEXEC, AT_FDCWD
#include <stdio.h>     // for rename, renameat2, RENAME_NOREPLACE
#include <sys/stat.h>  // for stat, lstat, fstat, chmod
#include <unistd.h>    // for write, close, unlink, link, readlink, ftruncate

#include <atomic>       // for atomic
#include <cstddef>      // for size_t
#include <optional>     // for optional
#include <string_view>  // for string_view

#include "common/error.hpp"         // for FileError, UsageError, errno_text
#include "common/fixedtext.hpp"     // for FixedText
#include "common/lockrecord.hpp"    // for LockRecord, look_at_file, write_lock_record, ...
#include "common/shellcommand.hpp"  // for hand_down_descriptor, set_before_command
#include "common/stopsignals.hpp"   // for StopSignalBlock, set_stop_cleanup
#include "common/workfile.hpp"      // for write_work_file, read_regular_file
#include "search/saveadvice.hpp"    // for leftover_save_advice, another_run_message
#include "structio/worknames.hpp"   // for is_work_file_name

namespace kevra {

namespace {

constexpr const char* c_coord = c_coordFile;
constexpr const char* c_save = c_coordSave;

/// What the way out must do about coord.
enum Pending : int {
    c_nothing,         ///< nothing (done, or a run that has not started)
    c_moveBack,        ///< move the save back over coord
    c_removeRunCoord,  ///< there was no coord: remove the one the run wrote
};

std::atomic<int> g_pending{c_nothing};
/// Device and inode of the user's coord as it was moved aside: only that
/// file is ever moved back.
std::atomic<dev_t> g_saveDev{0};
std::atomic<ino_t> g_saveIno{0};
/// What the latest settle() did (a CoordOutcome).
std::atomic<int> g_outcome{static_cast<int>(CoordOutcome::Open)};

/// The lock descriptor that holds this run's record (open for writing), or
/// -1 when the run keeps none: the ways out empty the file through it.
std::atomic<int> g_recordFd{-1};
/// The lock file's identity, as every record of this run names it.
FileIdentity g_lockId;
/// The length of the lock file, as this run last made or found it.
std::size_t g_recordLength = 0;
/// The coord last recorded as the run's own (a run that found none).
std::optional<FileLook> g_runCoord;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<dev_t>::is_always_lock_free &&
                  std::atomic<ino_t>::is_always_lock_free,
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

/// Empties the lock file: the run's record is no longer true.
/// Async-signal-safe.
void drop_record() noexcept {
    if (const int fd = g_recordFd.load(); fd >= 0) {
        [[maybe_unused]] const int rc = ::ftruncate(fd, 0);
    }
}

/// Does what `pending` asks, and drops the run's record once it is done.  A
/// run's own coord that cannot be removed is left (it is no user's file),
/// and so is the record that names it, for the next run.  Async-signal-safe.
PutBackResult settle(int pending) noexcept {
    if (pending == c_moveBack) {
        const PutBackResult r = put_back();
        g_outcome.store(static_cast<int>(r.what == PutBack::Done ? CoordOutcome::Back
                                                                  : CoordOutcome::NotBack));
        if (r.what == PutBack::Done) {
            drop_record();
        }
        return r;
    }
    if (pending == c_removeRunCoord) {
        if (::unlink(c_coord) == 0 || errno == ENOENT) {
            drop_record();
        }
        g_outcome.store(static_cast<int>(CoordOutcome::NoneSaved));
    }
    return {};
}

/// A message put together without allocating, for the stop handler.
using MessageBuffer = FixedText<400>;

/// Why coord is not back, as every way out says it.  Async-signal-safe.
void describe(PutBackResult r, MessageBuffer& m) noexcept {
    m << "cannot put coord back";
    switch (r.what) {
    case PutBack::Failed:
        m << " (" << errno_text(r.err) << "); your coord is kept in coord.kevra_save";
        break;
    case PutBack::Gone:
        m << ": coord.kevra_save, where your coord was kept, is gone (moved or removed during the "
             "run); coord is left as it is";
        break;
    case PutBack::Replaced:
        m << ": coord.kevra_save is no longer the file your coord was moved to (replaced during the "
             "run); it and coord are left as they are";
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
    const PutBackResult r = settle(g_pending.exchange(c_nothing));
    if (r.what == PutBack::Done) {
        return;
    }
    MessageBuffer m;
    m << "kevra: ";
    describe(r, m);
    m << "\n";
    [[maybe_unused]] const ssize_t w = ::write(STDERR_FILENO, m.data(), m.size());
}

std::string why(int err) { return std::string(" (") + errno_text(err) + ")"; }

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

/// Settles what is pending, with the stop signals blocked: a signal that
/// comes meanwhile ends the program afterwards.  From then on the run keeps
/// no record.
PutBackResult finish() {
    const StopSignalBlock block;
    const int pending = g_pending.exchange(c_nothing);
    set_stop_cleanup(nullptr);
    set_before_command(nullptr);
    const PutBackResult r = settle(pending);
    g_recordFd.store(-1);
    return r;
}

/// What this run finds in the lock file it holds.
struct HeldLock {
    bool held = false;   ///< this run holds the lock
    bool known = false;  ///< the lock file's identity (`id`) could be seen
    FileIdentity id;
    std::size_t size = 0;  ///< its length
    /// The record of an earlier run that held this very lock file.
    std::optional<LockRecord> record;
};

/// Looks at the lock file that `lock` holds and reads the record of the run
/// that held it before.  A record that names another lock file (a copy of
/// an old one put in its place) counts as none.
HeldLock look_at_lock(const RunLock& lock) {
    HeldLock h;
    if (lock.state() != RunLock::State::Held) {
        return h;
    }
    h.held = true;
    FileLook look;
    if (look_at_descriptor(lock.descriptor(), look) != 0) {
        return h;
    }
    h.known = true;
    h.id = look.id;
    h.size = static_cast<std::size_t>(look.size);
    h.record = read_lock_record(lock.descriptor());
    if (h.record && !(h.record->lock == h.id)) {
        h.record.reset();
    }
    return h;
}

/// What the lock tells about the run that left coord.kevra_save.  That run
/// has ended only when this run holds the lock file that run held, and that
/// run's record in it names the save as it stands now (same device, inode
/// and birth time): then every process that held the lock is gone.  A save
/// that is linked, chmod-ed or touched stays the same file; a lock file
/// removed and made anew, or replaced, holds no such record.
EarlierRun earlier_run(const HeldLock& h) {
    if (!h.held) {
        return EarlierRun::NoLock;
    }
    FileLook save;
    if (h.record && h.record->coord == CoordKept::Saved && look_at_file(c_save, save) == 0 &&
        save.id == h.record->file) {
        return EarlierRun::Ended;
    }
    return EarlierRun::NoRecord;
}

/// True when `coord` is the very coord that a QM job of an earlier run
/// which found no coord was given, as that run recorded it just before the
/// job, unchanged since: same device, inode and birth time, and the same
/// status change time, which any write to it (a user's structure copied
/// over it included), chmod, link or rename moves on.
bool left_by_earlier_run(const HeldLock& h) {
    FileLook now;
    return h.record && h.record->coord == CoordKept::RunCoord && look_at_file(c_coord, now) == 0 &&
           S_ISREG(now.mode) && now.id == h.record->file && now.changed == h.record->changed;
}

/// From here on the run keeps its record in the lock file `h` it holds,
/// when it holds it open for writing and knows the file's identity; writes
/// `record` (naming that lock file) as the first.
void start_record(const RunLock& lock, const HeldLock& h, LockRecord record) {
    if (!h.known || lock.write_error() != 0) {
        return;
    }
    g_lockId = h.id;
    g_recordLength = h.size;
    g_runCoord.reset();
    g_recordFd.store(lock.descriptor());
    record.lock = h.id;
    write_lock_record(lock.descriptor(), record, g_recordLength);
}

/// Before each external program of a run that found no coord: records the
/// coord that the run wrote for it (a regular file), unless it is recorded
/// already.  A write of coord in place by the program itself moves its
/// change time on, so what the program leaves is never proven the run's.
void record_run_coord() noexcept {
    const int fd = g_recordFd.load();
    FileLook now;
    if (fd < 0 || look_at_file(c_coord, now) != 0 || !S_ISREG(now.mode)) {
        return;
    }
    if (g_runCoord && g_runCoord->id == now.id && g_runCoord->changed == now.changed) {
        return;
    }
    g_runCoord = now;
    write_lock_record(fd, {g_lockId, CoordKept::RunCoord, now.id, now.changed}, g_recordLength);
}

/// Refuses a working directory that cannot be opened to list it (the run
/// removes its earlier conformers by listing it); returns the lock file's name.
const char* lock_file_of_listable_directory() {
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw UsageError("the working directory cannot be opened to list its files" + why(errno) +
                         ". Nothing was changed");
    }
    ::close(fd);
    return c_lockFile;
}

/// The user's coord has been moved aside: whatever goes wrong now puts it
/// back before the error goes on.
[[noreturn]] void undo_and_rethrow() {
    const PutBackResult back = finish();
    try {
        throw;
    } catch (const FileError& e) {
        throw FileError(std::string(e.what()) +
                        (back.what == PutBack::Done ? "" : "; " + describe(back)));
    }
}

/// "coord: cannot write (...)" of the run's copy, said so that nobody takes
/// it for the user's file.
std::string copy_failure(const FileError& e) {
    const std::string text = e.what();
    const std::string prefix = std::string(c_coord) + ": ";
    return text.rfind(prefix, 0) == 0
               ? std::string(c_coord) + " (the run's working copy; your own coord is untouched): " +
                     text.substr(prefix.size())
               : text;
}

}  // namespace

CoordSave::HandDown::HandDown(int fd) noexcept : active_(fd >= 0) {
    if (active_) {
        hand_down_descriptor(fd);
    }
}

CoordSave::HandDown::~HandDown() {
    if (active_) {
        hand_down_descriptor(-1);
    }
}

CoordSave::CoordSave(std::ostream& err)
    : lock_(lock_file_of_listable_directory()), hand_down_(lock_.descriptor()) {
    switch (lock_.state()) {
    case RunLock::State::Held: break;
    case RunLock::State::Busy: throw UsageError(another_run_message());
    case RunLock::State::Unavailable:
        // A file system that locks only what is open for writing refuses a
        // lock file that could be opened for reading only: that is the cause.
        err << "kevra: working without a lock: " << c_lockFile
            << (lock_.write_error() != 0 && lock_.error() == EBADF
                    ? " cannot be opened for writing" + why(lock_.write_error())
                    : " cannot be locked" + why(lock_.error()))
            << ", so a second kevra run started here is not kept out\n";
        break;
    }
    const StopSignalBlock block;
    const HeldLock held = look_at_lock(lock_);
    struct stat st {};
    if (::lstat(c_save, &st) == 0) {
        throw UsageError(leftover_save_advice(earlier_run(held)));
    }
    if (errno != ENOENT) {
        throw FileError(std::string(c_save) + ": cannot look at it" + why(errno));
    }
    if (left_by_earlier_run(held)) {
        if (::unlink(c_coord) != 0 && errno != ENOENT) {
            throw FileError(std::string(c_coord) + ": cannot remove it" + why(errno) +
                            ", which an earlier run wrote for its QM job (that run started "
                            "without a coord of yours). Nothing was changed");
        }
        err << "kevra: removed coord, which an earlier run wrote for its QM job (that run "
               "started without a coord of yours)\n";
    }
    if (::lstat(c_coord, &st) != 0) {
        if (errno != ENOENT) {
            throw FileError(std::string(c_coord) + ": cannot look at it" + why(errno));
        }
        // Nothing to save; a coord that the run writes goes at the end.
        start_record(lock_, held, {{}, CoordKept::NoCoord, {}, {}});
        g_pending.store(c_removeRunCoord);
        set_stop_cleanup(put_back_on_stop);
        if (g_recordFd.load() >= 0) {
            set_before_command(record_run_coord);
        }
        return;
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
    const WholeRead r = read_regular_file(c_coord, bytes, &mode);
    if (r == WholeRead::NotRegular || (r == WholeRead::Missing && !link)) {
        throw UsageError("coord: not a regular file. Nothing was changed");
    }
    if (r == WholeRead::Failed) {
        throw FileError(std::string(c_coord) + ": cannot read it for the save" + why(errno));
    }
    const bool copy = r == WholeRead::Ok;  // else a link to nothing: no copy for the run
    if (const int e = move_aside()) {
        if (e == EEXIST) {
            // A save that came after the look above: another run that holds
            // no lock, or none that this one holds, has just made it.
            const bool told = earlier_run(held) == EarlierRun::Ended;
            throw UsageError(told ? leftover_save_advice(EarlierRun::Ended)
                                  : another_run_message());
        }
        throw FileError(std::string(c_coord) + ": cannot move it aside to " + c_save + why(e));
    }
    // What now stands at the save is the user's file: a rename keeps the
    // inode, and with the lock held nobody else moves files here.
    struct stat moved {};
    if (::lstat(c_save, &moved) != 0) {
        const int e = errno;
        ::rename(c_save, c_coord);
        throw FileError(std::string(c_save) + ": cannot look at it" + why(e) +
                        "; your coord was moved back");
    }
    g_saveDev.store(moved.st_dev);
    g_saveIno.store(moved.st_ino);
    // The record names the save as this run's own: a later run that holds
    // this lock file and finds this save knows that this run has ended.
    if (FileLook saved; look_at_file(c_save, saved) == 0) {
        start_record(lock_, held, {{}, CoordKept::Saved, saved.id, {}});
    }
    g_pending.store(c_moveBack);
    set_stop_cleanup(put_back_on_stop);
    if (!copy) {
        return;
    }
    try {
        try {
            write_work_file(c_coord, bytes);
            if (::chmod(c_coord, mode) != 0) {
                throw FileError(std::string(c_coord) + ": cannot set its permissions" + why(errno));
            }
        } catch (const FileError& e) {
            throw FileError(copy_failure(e));
        }
    } catch (...) {
        undo_and_rethrow();
    }
}

CoordSave::~CoordSave() { g_unreported = finish(); }

void CoordSave::restore() {
    const PutBackResult r = finish();
    if (r.what != PutBack::Done) {
        throw FileError(describe(r));
    }
}

CoordOutcome coord_outcome() noexcept { return static_cast<CoordOutcome>(g_outcome.load()); }

std::string unreported_restore_failure() {
    const PutBackResult r = g_unreported;
    g_unreported = {};
    return r.what == PutBack::Done ? "" : describe(r);
}

}  // namespace kevra
