// Work files: the files a run writes itself under fixed names in the working
// directory (scoord.N, zelta.trj, inp, tmpcoord1, .RMSD, ...).  A work file
// is only ever a regular file that the run creates afresh: whatever stands in
// its place is never opened, so a symbolic link is never written through and a
// FIFO can never hold the run up.  Every writer of a work file goes through
// this module, so a failure reads the same everywhere:
//   "<file>: cannot open for writing (<cause>)"
//   "<file>: cannot write (<cause>)"
#pragma once

#include <sys/types.h>  // for mode_t

#include <cstddef>      // for size_t
#include <memory>       // for unique_ptr
#include <string>       // for string
#include <string_view>  // for string_view

namespace kevra {

/// What stands at a name that is no regular file or symbolic link, as
/// messages name it: "a directory", "a FIFO", "a character device", "a block
/// device", "a socket"; nullptr for a regular file or a link.  `mode` is the
/// st_mode of an lstat or stat.
const char* file_kind_name(mode_t mode);

/// Frees the name `file` for a new work file without opening what stands
/// there: nothing there is fine; a symbolic link (its target is never
/// touched) or a regular file is removed, so that a regular file hard-linked
/// elsewhere is not written through either.  Anything else is refused with
/// FileError "<file>: cannot open for writing (it is a FIFO, not a regular
/// file)" -- likewise "a directory", "a character device", "a block device",
/// "a socket" -- and left as it is.  A name that cannot be looked at or
/// removed throws FileError "<file>: cannot open for writing (<cause>)".
/// Also for the names that an outside program writes through the shell
/// ("> kevra_qm.out"), so that the shell creates a fresh regular file.
void prepare_work_file(const std::string& file);

/// What a work file's new bytes are written to before they replace it
/// (unfinished_name).
inline constexpr const char* c_unfinishedSuffix = ".kevra_part";

/// "<file>.kevra_part": where write_work_file puts the new bytes of `file`
/// until they are whole.
std::string unfinished_name(const std::string& file);

/// Writes `text` as the whole of work file `file`: the bytes go to a new file
/// unfinished_name(file) (prepared as prepare_work_file does; permissions
/// 0666 less the umask), which then replaces `file` by one rename.  Until
/// that rename, what stood at `file` stays as it was, also when a stop
/// signal, a kill or a failed write ends the run; a stop signal during the
/// write removes the unfinished file (RemoveOnStop), a failed write too.
/// What stands at `file` is refused as prepare_work_file refuses it, but a
/// regular file or link there is only replaced, never removed before.
/// Throws FileError "<file>: cannot open for writing (<cause>)" when the
/// new file cannot be created or cannot take the name, and "<file>: cannot
/// write (<cause>)" when a write or the close fails (a full disk: "No space
/// left on device").
void write_work_file(const std::string& file, std::string_view text);

/// What read_regular_file found.
enum class WholeRead {
    Ok,          ///< the bytes were read
    Missing,     ///< nothing stands at the name (or a link to nothing)
    NotRegular,  ///< a directory, FIFO, device or socket: never opened
    Failed,      ///< errno tells why
};

/// Reads the whole of `file` (through a symbolic link) into `bytes`, and its
/// permission bits into `*mode` when `mode` is given.  Only a regular file is
/// opened, so a FIFO can never hold the caller up.  On Failed, errno holds
/// the cause.
WholeRead read_regular_file(const char* file, std::string& bytes, mode_t* mode = nullptr);

/// A work file written piece by piece while a run goes on (a trajectory).
/// The text is gathered in a buffer allocated once, on creation, and handed
/// to the system each time the buffer is full: no allocation and no flush per
/// piece.  A failed write or close throws FileError "<file>: cannot write
/// (<cause>)" and removes the partial file; the stream is closed then.  A
/// stop signal leaves the file as written so far (nothing is registered with
/// RemoveOnStop).
class WorkFileStream {
public:
    /// Bytes gathered before each write to the file.
    static constexpr std::size_t c_bufferSize = 64 * 1024;

    /// Creates `file` as write_work_file does (same refusals and messages).
    explicit WorkFileStream(std::string file);
    WorkFileStream(const WorkFileStream&) = delete;
    WorkFileStream& operator=(const WorkFileStream&) = delete;
    /// Writes what is still gathered and closes, ignoring failures, and
    /// leaves the file: on the way out of a run stopped for another error,
    /// what was written so far stays for the user to look at.
    ~WorkFileStream();

    /// Appends `text` to the file.  Writing to a closed stream (after close()
    /// or a failure) is a logic error.
    void write(std::string_view text);
    /// Writes what is gathered and closes the file.  A closed stream ignores
    /// further calls of close().
    void close();

    /// The file's name.
    const std::string& name() const { return file_; }

private:
    /// Hands `n` bytes at `p` to the file; on failure closes, removes the
    /// file and throws.
    void put(const char* p, std::size_t n);
    [[noreturn]] void fail(int err);

    std::string file_;
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

}  // namespace kevra
