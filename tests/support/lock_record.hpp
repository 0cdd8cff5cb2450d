// The record that a run keeps in kevra.lock, as tests make and read it: the
// record of a run that left its save, the record found now, and a wait for
// the file system's clock to pass a recorded change time.  For test binaries
// that link the common library.
#pragma once

#include <fcntl.h>   // for open, O_RDWR, O_CREAT, O_CLOEXEC
#include <unistd.h>  // for close

#include <cstdint>       // for SIZE_MAX
#include <filesystem>    // for path, remove
#include <optional>      // for optional
#include <string>        // for string
#include <system_error>  // for error_code

#include "common/lockrecord.hpp"   // for LockRecord, look_at_file, write_lock_record, ...
#include "program_run.hpp"         // for poll_until
#include "structio/worknames.hpp"  // for c_lockFile, c_coordSave
#include "testasserts.hpp"         // for read_file, write_file

namespace kevra::test {

/// Makes the working directory's kevra.lock (made when missing) the lock
/// file of a run that moved coord aside to coord.kevra_save and ended
/// without putting it back: its record names the save as it stands now.
inline void record_save_in_lock() {
    const int fd = ::open(c_lockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    FileLook lock;
    FileLook save;
    EXPECT_EQ(0, look_at_descriptor(fd, lock));
    EXPECT_EQ(0, look_at_file(c_coordSave, save));
    std::size_t length = SIZE_MAX;
    EXPECT_TRUE(write_lock_record(fd, {lock.id, CoordKept::Saved, save.id, {}}, length));
    ::close(fd);
}

/// The record that the working directory's kevra.lock holds; nullopt when it
/// holds none (or there is no such file).
inline std::optional<LockRecord> lock_record() { return parse_lock_record(read_file(c_lockFile)); }

/// Waits until a change made now gets a change time later than `t`, however
/// coarse the file system's clock: `scratch` (a file of the test's own, on
/// the same file system) is written until its change time passes `t`, then
/// removed.  False when that never came.
inline bool wait_for_change_time_past(FileTime t, const std::filesystem::path& scratch) {
    const bool passed = poll_until([&] {
        write_file(scratch, "tick\n");
        FileLook now;
        return look_at_file(scratch.c_str(), now) == 0 &&
               (now.changed.sec > t.sec || (now.changed.sec == t.sec && now.changed.nsec > t.nsec));
    });
    std::error_code ec;
    std::filesystem::remove(scratch, ec);
    return passed;
}

}  // namespace kevra::test
