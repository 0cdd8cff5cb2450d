// The user's `coord` file, kept safe while kevra runs: saved to
// `coord.kevra_save` at start-up and put back on every way out.
#pragma once

namespace kevra {

/// Saves `coord` as `coord.kevra_save` in the working directory and puts it
/// back when restore() is called or the object goes out of scope (exceptions
/// included).  A missing `coord` is no error: nothing is saved and nothing is
/// put back.
class CoordSave {
public:
    /// Refuses to start (UsageError, nothing touched) when `coord.kevra_save`
    /// already exists, since it may hold the only copy of a user's file;
    /// otherwise copies `coord` when it exists.  A failed copy throws FileError.
    CoordSave();
    CoordSave(const CoordSave&) = delete;
    CoordSave& operator=(const CoordSave&) = delete;
    /// Restores if restore() has not run; never throws.
    ~CoordSave();

    /// Moves `coord.kevra_save` back to `coord` (replacing what the run left
    /// there); a second call does nothing.  A failed move throws FileError.
    void restore();

private:
    bool saved_ = false;
};

}  // namespace kevra
