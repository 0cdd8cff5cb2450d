// The user's `coord` file, kept safe while kevra runs: saved to
// `coord.kevra_save` at start-up and put back on every way out, an ending by
// a stop signal included.
#pragma once

namespace kevra {

/// Saves `coord` as `coord.kevra_save` in the working directory and puts it
/// back when restore() is called, when the object goes out of scope
/// (exceptions included) or, through the stop handler of
/// install_stop_handlers, when SIGINT, SIGTERM or SIGHUP ends the program.
/// A missing `coord` (or a link to nothing) is no error: nothing is saved and
/// nothing is put back.
///
/// Putting back: a regular `coord` is replaced by the save (a rename, which
/// keeps the bytes and is atomic).  A `coord` that is a symbolic link stays a
/// link: the saved bytes, kept in memory from the start, are written through
/// it (the link is made again first when the run replaced or removed it), and
/// the save is removed only after that write has fully succeeded; a linked
/// file that still holds those bytes is not written at all.  The same
/// code serves the signal handler, so it does only async-signal-safe work.
///
/// One object at a time per process; its state is static, for the handler.
class CoordSave {
public:
    /// Refuses to start (UsageError, nothing touched) when `coord.kevra_save`
    /// already exists, since it may hold the only copy of a user's file;
    /// otherwise copies `coord` when it exists.  A failed copy throws
    /// FileError.  The stop signals are blocked while the save is made, so
    /// that a stop never leaves a save behind.
    CoordSave();
    CoordSave(const CoordSave&) = delete;
    CoordSave& operator=(const CoordSave&) = delete;
    /// Restores if restore() has not run; never throws.
    ~CoordSave();

    /// Puts `coord` back (replacing what the run left there) with the stop
    /// signals blocked, so that a signal cannot cut it in half; a signal that
    /// arrives meanwhile still ends the program afterwards.  A second call
    /// does nothing.  A failure throws FileError and leaves the save.
    void restore();
};

}  // namespace kevra
