// The user's `coord` file, kept safe while kevra runs: moved aside to
// `coord.kevra_save` at start-up, with a copy of its bytes in its place for
// the run, and moved back on every way out, an ending by a stop signal
// included.  Also the lock that keeps a second run out of the working
// directory meanwhile.
#pragma once

#include <ostream>  // for ostream
#include <string>   // for string

#include "common/runlock.hpp"    // for RunLock
#include "structio/worknames.hpp"  // for c_lockFile

namespace kevra {

/// Holds the working directory for one run and keeps the user's `coord` safe
/// in it: moves `coord` aside as `coord.kevra_save` and puts a copy of its
/// bytes (a new regular file with its permissions) in its place; moves it
/// back when restore() is called, when the object goes out of scope
/// (exceptions included) or, through the stop handler of
/// install_stop_handlers, when a stop signal ends the program.
///
/// The working directory is locked for the lifetime of the object (RunLock
/// on `kevra.lock`), and every external program that the run starts inherits
/// the lock (hand_down_descriptor): a second run is kept out until the run
/// and the last of its programs have ended, also when a program outlives a
/// run killed by SIGKILL.  A file system that gives no lock is said in one
/// line on `err`, and the run goes on unlocked.
///
/// While it holds the lock on a lock file open for writing, the run keeps a
/// record in it (LockRecord, written through the lock's descriptor): the
/// lock file itself and coord.kevra_save by device, inode and birth time, or
/// that there was no coord -- and then, before each external program, the
/// coord that the run wrote for it, with its change time.  Every way out
/// that puts coord back, or removes the run's own coord, empties the file
/// again, the stop handler included; where coord cannot be put back the
/// record stays with the save.  A later run that holds the same lock file
/// reads it: it calls the run that left a coord.kevra_save ended only when
/// the record names that very save, and it removes a coord that the record
/// proves the earlier run's own (the same file, unchanged since), saying so
/// in one line on `err`.
///
/// Only the copy is ever exposed to the run: the QM programs read and
/// rewrite it, while the user's own file -- a regular file with all its hard
/// links, or a symbolic link and its target -- is never opened for writing
/// and comes back as it was, by one rename that also drops the copy.  A
/// `coord` that is a link to nothing is moved aside and back all the same,
/// with no copy for the run.  A missing `coord` is no error: nothing is
/// saved, and a `coord` that the run wrote (a QM job's structure) is removed
/// at the end, so that the directory is left without one, as it was.  A
/// `coord` that is a directory, FIFO or device (or a link to one) is
/// refused, and so is a link that leads to one of the run's own work files
/// (scoord.1 ...), whose bytes the run would replace.  The move aside never
/// replaces a file, and the move back takes only the file that was moved
/// aside (same device and inode); the checks and the rename are
/// async-signal-safe, so the same code serves the stop handler.
///
/// One object at a time per process; its state is static, for the handler.
class CoordSave {
public:
    /// Checks that the working directory can be listed, locks it, then
    /// saves `coord`.  Refuses to start, touching nothing (UsageError):
    /// when the directory cannot be opened to list it; when another run
    /// holds the lock; when `coord.kevra_save` exists, since it may hold the
    /// only copy of a user's file -- the message (leftover_save_advice) says
    /// what was found, whether the run that left it has ended (the lock
    /// file's record), and how to put the user's file back; when `coord` is a
    /// link to a work file of the run.  A lock file that cannot be opened, or
    /// a `coord.kevra_save` or `coord` that cannot be looked at, throws
    /// FileError naming the cause.  A failed copy throws FileError with the
    /// user's `coord` back in place, and so does any other failure once
    /// `coord` was moved aside.  A coord that an earlier run wrote for its QM
    /// job, as the lock file's record proves, is removed first (a failure
    /// throws FileError).  The stop signals are blocked meanwhile, so that a
    /// stop never leaves a save behind.
    explicit CoordSave(std::ostream& err);
    CoordSave(const CoordSave&) = delete;
    CoordSave& operator=(const CoordSave&) = delete;
    /// Restores if restore() has not run, then unlocks.  Never throws: a
    /// failure to put `coord` back is kept for unreported_restore_failure().
    ~CoordSave();

    /// Puts `coord` back (replacing what the run left there), or removes the
    /// run's `coord` when there was none, with the stop signals blocked, so
    /// that a signal cannot cut it in half; a signal that arrives meanwhile
    /// still ends the program afterwards.  A second call does nothing.  When
    /// the rename fails, or `coord.kevra_save` is gone or no longer the file
    /// that was moved there, throws FileError ("cannot put coord back ...")
    /// and changes nothing.
    void restore();

private:
    /// Hands the lock down to every external program started while it
    /// lives (hand_down_descriptor), and no longer once it is gone.
    class HandDown {
    public:
        explicit HandDown(int fd) noexcept;
        HandDown(const HandDown&) = delete;
        HandDown& operator=(const HandDown&) = delete;
        ~HandDown();

    private:
        bool active_ = false;
    };

    /// Declared first: the lock outlives the move back.
    RunLock lock_;
    HandDown hand_down_;
};

/// What became of the user's `coord` so far, for what a stop says about it.
enum class CoordOutcome : int {
    Open,      ///< not settled: no save was made, or it is still pending
    Back,      ///< the user's coord was put back
    NotBack,   ///< it could not be put back (and that was said)
    NoneSaved, ///< there was no coord to save; the run's own was removed
};

/// The outcome of the latest put back (restore(), the destructor or the stop
/// handler's cleanup).  Async-signal-safe: a stop report reads it after the
/// cleanup.
CoordOutcome coord_outcome() noexcept;

/// When the destructor of a CoordSave, on a way out through an exception,
/// could not put `coord` back: what went wrong, as restore() would have said
/// it ("cannot put coord back (Permission denied); your coord is kept in
/// coord.kevra_save"), so that the program says it after its own error
/// message.  Returns it once; empty when there is nothing to report.
std::string unreported_restore_failure();

}  // namespace kevra
