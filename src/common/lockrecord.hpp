// What a run keeps in its lock file while it works: which save of the user's
// coord is its own, or, for a run that found no coord, which coord it wrote
// for its QM programs.  A later run that holds the same lock file reads it to
// tell what an earlier run left behind.
#pragma once

#include <sys/types.h>  // for mode_t

#include <cstddef>      // for size_t
#include <cstdint>      // for int64_t, uint32_t, uint64_t
#include <optional>     // for optional
#include <string_view>  // for string_view

#include "common/fixedtext.hpp"  // for FixedText

namespace kevra {

/// A time stamp of a file as the file system keeps it: seconds and
/// nanoseconds since 1970-01-01 00:00 UTC.
struct FileTime {
    std::int64_t sec = 0;
    std::uint32_t nsec = 0;  ///< 0 to 999,999,999
    bool operator==(const FileTime&) const = default;
};

/// What tells one file apart from the others that stood at a name: device
/// and inode, and the birth time where the file system keeps one.  A new
/// file may get the inode number of one removed just before (ext4 gives it
/// to the next file made in the directory); its birth time tells it apart.
/// A hard link, a chmod, a touch or a rename keeps all three.
struct FileIdentity {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool born_known = false;  ///< the file system keeps birth times
    FileTime born;            ///< the birth time; zero when not known
    bool operator==(const FileIdentity&) const = default;
};

/// What look_at_file and look_at_descriptor see of a file.
struct FileLook {
    FileIdentity id;
    mode_t mode = 0;         ///< type and permission bits (of a link itself, not its target)
    FileTime changed;        ///< status change time (ctime): any write, chmod, link, rename
    std::uint64_t size = 0;  ///< bytes
};

/// Looks at `name` (relative to the working directory) without following a
/// symbolic link.  Returns 0, or the errno value of the failure.
int look_at_file(const char* name, FileLook& look) noexcept;

/// Looks at the file open at descriptor `fd`.  Returns 0, or an errno value.
int look_at_descriptor(int fd, FileLook& look) noexcept;

/// What the run that wrote a record did about the user's coord.
enum class CoordKept {
    Saved,     ///< moved it aside: `file` is coord.kevra_save
    NoCoord,   ///< there was none; the run has not written one for a QM program yet
    RunCoord,  ///< there was none; `file` is the coord the run wrote for its QM programs
};

/// The record of one run.
struct LockRecord {
    FileIdentity lock;  ///< the lock file the run held
    CoordKept coord = CoordKept::NoCoord;
    FileIdentity file;  ///< Saved, RunCoord: the file named; else zero
    FileTime changed;   ///< RunCoord: its ctime when recorded; else zero
    bool operator==(const LockRecord&) const = default;
};

/// Room for the longest record text.
inline constexpr std::size_t c_lockRecordRoom = 384;

/// The text of a record, made without allocating.
using LockRecordText = FixedText<c_lockRecordRoom>;

/// The text of `record` (no allocation).  Three lines: "kevra run", "lock file: device D inode I born B",
/// then "coord.kevra_save: device D inode I born B", "no coord of the
/// user's", or "no coord of the user's; coord written by the run: device D
/// inode I born B changed C" (B and C as seconds.nanoseconds, B "unknown"
/// where the file system keeps no birth time).
LockRecordText format_lock_record(const LockRecord& record) noexcept;

/// The record that `text` holds: exactly what format_lock_record writes for
/// some record, and nothing else.  Anything other (an empty file, a record
/// cut short or followed by further bytes, other spacing, a leading zero, a
/// number out of range) is no record: nullopt.
std::optional<LockRecord> parse_lock_record(std::string_view text);

/// The record in the file open for reading at `fd` (read from its start,
/// whatever the file offset); nullopt when the file holds none or cannot be
/// read.
std::optional<LockRecord> read_lock_record(int fd);

/// Makes `record` the whole content of the file open for writing at `fd`:
/// writes it at the start, then cuts the file to its length unless `length`,
/// the file's length before, was exactly that.  `length` becomes the new
/// length.  No allocation.  Returns false when a call fails; the file may
/// then hold the old record, or bytes that are no record.
bool write_lock_record(int fd, const LockRecord& record, std::size_t& length) noexcept;

}  // namespace kevra
