// The user's `coord` file, kept safe while kevra runs: moved aside to
// `coord.kevra_save` at start-up, with a copy of its bytes in its place for
// the run, and moved back on every way out, an ending by a stop signal
// included.
#pragma once

#include <string>  // for string

namespace kevra {

/// Moves `coord` aside as `coord.kevra_save` and puts a copy of its bytes
/// (a new regular file with its permissions) in its place; moves it back
/// when restore() is called, when the object goes out of scope (exceptions
/// included) or, through the stop handler of install_stop_handlers, when
/// SIGINT, SIGTERM or SIGHUP ends the program.
///
/// Only the copy is ever exposed to the run: the QM programs read and
/// rewrite it, while the user's own file -- a regular file with all its hard
/// links, or a symbolic link and its target -- is never opened for writing
/// and comes back as it was, by one rename that also drops the copy.  A
/// `coord` that is a link to nothing is moved aside and back all the same,
/// with no copy for the run; a missing `coord` is no error (nothing is
/// saved, nothing put back).  A `coord` that is a directory, FIFO or device
/// (or a link to one) is refused.  The rename is async-signal-safe, so the
/// same code serves the stop handler.
///
/// One object at a time per process; its state is static, for the handler.
class CoordSave {
public:
    /// Refuses to start (UsageError, nothing touched) when `coord.kevra_save`
    /// already exists, since it may hold the only copy of a user's file; the
    /// message says whether `coord` still holds its bytes and how to put it
    /// back (leftover_save_advice).  A failed copy throws FileError with the
    /// user's `coord` back in place.  The stop signals are blocked meanwhile,
    /// so that a stop never leaves a save behind.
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

/// The message of a run that finds `coord.kevra_save` left by a run that
/// could not clean up (killed by SIGKILL, a power loss): whether `coord`
/// still holds the saved bytes, and the command that puts the user's file
/// back as it was.
std::string leftover_save_advice();

}  // namespace kevra
