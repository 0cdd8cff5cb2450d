// The record of a run in its lock file.
#include "common/lockrecord.hpp"

#include <errno.h>          // for errno, EINTR, ENOSYS
#include <fcntl.h>          // for AT_FDCWD, AT_EMPTY_PATH, AT_SYMLINK_NOFOLLOW
#include <sys/stat.h>       // for statx, fstatat, fstat
#include <sys/sysmacros.h>  // for makedev, major, minor
#include <unistd.h>         // for pread, pwrite, ftruncate

#include <charconv>  // for to_chars, from_chars

namespace kevra {

namespace {

// The statx nanosecond field is already an unsigned 32-bit count, so it goes in as it stands.
FileTime time_of(const struct statx_timestamp& t) { return {t.tv_sec, t.tv_nsec}; }

// The timespec nanoseconds are a signed long that the kernel keeps within 0 to 999,999,999, so the
// cast to 32 bits loses nothing.
FileTime time_of(const struct timespec& t) {
    return {t.tv_sec, static_cast<std::uint32_t>(t.tv_nsec)};
}

/// statx of `path` relative to `dirfd` with `flags`; where the kernel has no
/// statx, fstatat, which knows no birth time.
int look(int dirfd, const char* path, int flags, FileLook& out) noexcept {
    struct statx sx {};
    // The kernel sets stx_mask to the fields it really filled, so the birth time is taken only
    // when STATX_BTIME comes back in it.
    if (::statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        // Clearing `out` first leaves born_known false and born zero when the file system keeps no
        // birth time.
        out = {};
        // dev is built by makedev here and in the fstatat branch, so both branches store the
        // device number in the same form.
        out.id.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        out.id.ino = sx.stx_ino;
        if ((sx.stx_mask & STATX_BTIME) != 0) {
            out.id.born_known = true;
            out.id.born = time_of(sx.stx_btime);
        }
        out.mode = sx.stx_mode;
        out.changed = time_of(sx.stx_ctime);
        out.size = sx.stx_size;
        return 0;
    }
    // Only a kernel without statx falls back to fstatat; any other failure, such as ENOENT, is
    // returned as it is.
    if (errno != ENOSYS) {
        return errno;
    }
    struct stat st {};
    // fstatat understands AT_SYMLINK_NOFOLLOW and AT_EMPTY_PATH as statx does, so the flags pass
    // through unchanged.
    if (::fstatat(dirfd, path, &st, flags) != 0) {
        return errno;
    }
    out = {};
    out.id.dev = makedev(major(st.st_dev), minor(st.st_dev));
    out.id.ino = st.st_ino;
    out.mode = st.st_mode;
    out.changed = time_of(st.st_ctim);
    out.size = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

/// Appends `t` as seconds, a point and nine digits of nanoseconds.
void add_time(LockRecordText& text, FileTime t) noexcept {
    // frac[0] is the point, and the nine digits are filled from the right so that leading zeros
    // stay: nsec 5000 gives ".000005000".
    char frac[10] = {'.'};
    std::uint32_t n = t.nsec;
    for (int i = 9; i >= 1; --i) {
        frac[i] = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    text << t.sec << std::string_view(frac, sizeof frac);
}

// Scanner::identity reads the same parts in the same order, so these two must change together.
void add_identity(LockRecordText& text, const FileIdentity& id) noexcept {
    text << "device " << id.dev << " inode " << id.ino << " born ";
    if (id.born_known) {
        add_time(text, id.born);
    } else {
        text << "unknown";
    }
}

// format_lock_record and parse_lock_record share these texts, so the written and the expected
// forms cannot drift apart; c_noCoordLine starts both the NoCoord and the RunCoord line.
constexpr std::string_view c_head = "kevra run\n";
constexpr std::string_view c_lockLine = "lock file: ";
constexpr std::string_view c_savedLine = "coord.kevra_save: ";
constexpr std::string_view c_noCoordLine = "no coord of the user's";
constexpr std::string_view c_runCoord = "; coord written by the run: ";
constexpr std::string_view c_changed = " changed ";

/// Reads the parts of a record text one after another; any mismatch makes
/// the whole text no record.  The numbers are taken as from_chars reads
/// them; a form that format_lock_record would not write (a leading zero) is
/// caught by the comparison of the whole text afterwards.
class Scanner {
public:
    // ok_ is sticky: after the first mismatch every later call fails at once, so callers chain
    // calls and check once at the end.
    explicit Scanner(std::string_view text) : rest_(text) {}

    bool literal(std::string_view s) {
        if (!ok_ || rest_.substr(0, s.size()) != s) {
            return ok_ = false;
        }
        rest_.remove_prefix(s.size());
        return true;
    }
    template <class Int>
    void number(Int& v) {
        if (!ok_ || rest_.empty() || rest_.front() == '+') {
            ok_ = false;
            return;
        }
        // from_chars stops at the first non-digit ("123 inode" reads 123 and leaves " inode"); a
        // value out of range for Int gives an error and fails the scan.
        const auto r = std::from_chars(rest_.data(), rest_.data() + rest_.size(), v);
        if (r.ec != std::errc()) {
            ok_ = false;
            return;
        }
        rest_.remove_prefix(static_cast<std::size_t>(r.ptr - rest_.data()));
    }
    void time(FileTime& t) {
        number(t.sec);
        // The nanoseconds must be exactly nine digits: "17.5\n" fails for want of bytes, "17.5
        // changed" at the blank.
        if (!literal(".") || rest_.size() < 9) {
            ok_ = false;
            return;
        }
        std::uint32_t n = 0;
        for (int i = 0; i < 9; ++i) {
            const char c = rest_[static_cast<std::size_t>(i)];
            if (c < '0' || c > '9') {
                ok_ = false;
                return;
            }
            n = n * 10 + static_cast<std::uint32_t>(c - '0');
        }
        rest_.remove_prefix(9);
        t.nsec = n;
    }
    void identity(FileIdentity& id) {
        literal("device ");
        number(id.dev);
        literal(" inode ");
        number(id.ino);
        literal(" born ");
        // "unknown" leaves born_known false and born zero, just as add_identity would write it;
        // anything else must be a time.
        if (ok_ && rest_.substr(0, 7) == "unknown") {
            rest_.remove_prefix(7);
        } else {
            id.born_known = true;
            time(id.born);
        }
    }
    // next_is only peeks; it neither consumes nor fails, so it can pick a branch.
    bool next_is(std::string_view s) const { return ok_ && rest_.substr(0, s.size()) == s; }
    bool at_end() const { return ok_ && rest_.empty(); }

private:
    std::string_view rest_;
    bool ok_ = true;
};

}  // namespace

int look_at_file(const char* name, FileLook& look_out) noexcept {
    return look(AT_FDCWD, name, AT_SYMLINK_NOFOLLOW, look_out);
}

int look_at_descriptor(int fd, FileLook& look_out) noexcept {
    // With AT_EMPTY_PATH the empty path makes the call describe `fd` itself.
    return look(fd, "", AT_EMPTY_PATH, look_out);
}

LockRecordText format_lock_record(const LockRecord& record) noexcept {
    LockRecordText t;
    t << c_head << c_lockLine;
    add_identity(t, record.lock);
    t << "\n";
    switch (record.coord) {
    case CoordKept::Saved:
        t << c_savedLine;
        add_identity(t, record.file);
        break;
    // Only the fixed line is written, so a NoCoord record's file and changed fields are lost;
    // parsing gives them as zero.
    case CoordKept::NoCoord: t << c_noCoordLine; break;
    case CoordKept::RunCoord:
        t << c_noCoordLine << c_runCoord;
        add_identity(t, record.file);
        t << c_changed;
        add_time(t, record.changed);
        break;
    }
    t << "\n";
    return t;
}

std::optional<LockRecord> parse_lock_record(std::string_view text) {
    LockRecord r;
    Scanner s(text);
    // No step is checked here; a failed one turns the later calls into no-ops, and at_end reports
    // the outcome.
    s.literal(c_head);
    s.literal(c_lockLine);
    s.identity(r.lock);
    s.literal("\n");
    if (s.next_is(c_savedLine)) {
        r.coord = CoordKept::Saved;
        s.literal(c_savedLine);
        s.identity(r.file);
    } else {
        // r.coord keeps its default NoCoord unless the run-coord part follows.
        s.literal(c_noCoordLine);
        if (s.next_is(c_runCoord)) {
            r.coord = CoordKept::RunCoord;
            s.literal(c_runCoord);
            s.identity(r.file);
            s.literal(c_changed);
            s.time(r.changed);
        }
    }
    s.literal("\n");
    if (!s.at_end()) {
        return std::nullopt;
    }
    // Only the very text that format_lock_record gives is a record.
    const LockRecordText canonical = format_lock_record(r);
    if (std::string_view(canonical.data(), canonical.size()) != text) {
        return std::nullopt;
    }
    return r;
}

std::optional<LockRecord> read_lock_record(int fd) {
    // One byte more than any record, so that a file longer than a record shows as such instead of
    // being cut to a record-sized prefix.
    char buf[c_lockRecordRoom + 1];
    std::size_t got = 0;
    while (got < sizeof buf) {
        // pread at explicit offsets reads from the start without using or moving the descriptor's
        // offset; short reads are continued.
        const ssize_t n = ::pread(fd, buf + got, sizeof buf - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    // An empty file, or one longer than c_lockRecordRoom, holds no record.
    if (got == 0 || got > c_lockRecordRoom) {
        return std::nullopt;
    }
    return parse_lock_record(std::string_view(buf, got));
}

bool write_lock_record(int fd, const LockRecord& record, std::size_t& length) noexcept {
    const LockRecordText text = format_lock_record(record);
    const std::size_t n = text.size();
    for (std::size_t done = 0; done < n;) {
        const ssize_t w = ::pwrite(fd, text.data() + done, n - done, static_cast<off_t>(done));
        if (w < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte write counts as failure; retrying it could loop forever.
        if (w <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    // `length` must be the file's true length: a longer old file is cut so that no stale bytes
    // follow the new record, and the call is skipped only when the lengths already match.
    if (length != n && ::ftruncate(fd, static_cast<off_t>(n)) != 0) {
        return false;
    }
    length = n;
    return true;
}

}  // namespace kevra
