// The lock that keeps a second run of a program out of a working directory
// while one works there.
#pragma once

namespace kevra {

/// An exclusive, non-blocking flock on a lock file of the directory, opened
/// for reading and writing.  Network file systems (the Linux NFS client
/// emulates flock with a whole-file lock on the server) take an exclusive
/// lock only on a descriptor open for writing, so a lock file, not the
/// directory itself, is what two runs on two machines can agree on.
///
/// The file is created empty when it is missing and stays afterwards (a run
/// may keep a record of its own in it while it holds the lock, LockRecord):
/// removing it would let a run that opens the name anew lock another file
/// than the one a working run holds.  The lock belongs to the open file
/// description, so it lasts while this object or any process that inherited
/// the descriptor (see hand_down_descriptor) keeps it open, and the kernel
/// drops it however they end, SIGKILL included.
class RunLock {
public:
    enum class State {
        Held,         ///< this process holds the lock
        Busy,         ///< another process holds it
        Unavailable,  ///< the file system gives no lock (ENOLCK, ...): error()
    };

    /// Opens `file` (relative to the working directory; never through a
    /// symbolic link, never a FIFO or device), creating it when it is
    /// missing, and tries the lock once.  A file that cannot be opened for
    /// writing (another user's) is opened for reading: write_error() keeps
    /// why.  Throws UsageError when something other than a regular file
    /// stands there, FileError when the file cannot be created or opened.
    explicit RunLock(const char* file);
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    /// Closes the descriptor: the lock is gone once no process that
    /// inherited it holds it any more.
    ~RunLock();

    State state() const { return state_; }
    /// The errno value of an Unavailable lock, 0 otherwise.
    int error() const { return error_; }
    /// The errno value of the open for writing when the file had to be
    /// opened for reading only, 0 when it is open for writing.  A file
    /// system that locks only what is open for writing (an NFS client)
    /// gives no lock then, and this, not error(), is the cause.
    int write_error() const { return write_error_; }
    /// True when this object created the file: no lock file stood there, so
    /// whoever worked here before may have held another one (removed since).
    bool created() const { return created_; }
    /// The descriptor that holds the lock (close-on-exec), -1 unless Held.
    int descriptor() const { return fd_; }

private:
    int fd_ = -1;
    State state_ = State::Unavailable;
    int error_ = 0;
    int write_error_ = 0;
    bool created_ = false;
};

}  // namespace kevra
