// The record of a run in its lock file: its text read back exactly, any other
// text taken for none, the whole file replaced through the descriptor, and
// what of a file its identity keeps.
#include "common/lockrecord.hpp"

#include <fcntl.h>     // for open, O_RDWR, O_RDONLY, O_CREAT, O_CLOEXEC
#include <gtest/gtest.h>
#include <sys/stat.h>  // for chmod, utimensat
#include <unistd.h>    // for close, lseek

#include <cstdint>     // for SIZE_MAX, UINT64_MAX, INT64_MIN
#include <filesystem>  // for create_hard_link, rename, remove
#include <string>      // for string

#include "testasserts.hpp"  // for ScratchDir, read_file, write_file

namespace kevra {
namespace {

namespace fs = std::filesystem;

std::string text_of(const LockRecord& r) {
    const LockRecordText text = format_lock_record(r);
    return std::string(text.data(), text.size());
}

const FileIdentity c_lock{66306, 1234, true, {1765800000, 123456789}};
const FileIdentity c_file{66306, 98765, true, {1765800001, 5}};

TEST(LockRecord, EachKindReadsBackAsWritten) {
    const struct {
        const char* what;
        LockRecord record;
    } cases[] = {
        {"a save", {c_lock, CoordKept::Saved, c_file, {}}},
        {"no coord", {c_lock, CoordKept::NoCoord, {}, {}}},
        {"the run's coord", {c_lock, CoordKept::RunCoord, c_file, {1765800002, 999999999}}},
        {"no birth times",
         {{7, 8, false, {}}, CoordKept::RunCoord, {7, 9, false, {}}, {1765800002, 0}}},
        {"extremes",
         {{UINT64_MAX, UINT64_MAX, true, {INT64_MIN, 0}},
          CoordKept::Saved,
          {0, 0, true, {-1, 999999999}},
          {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = text_of(c.record);
        EXPECT_LT(text.size(), c_lockRecordRoom);
        EXPECT_EQ(c.record, parse_lock_record(text));
    }
    // What a user who looks into kevra.lock after a killed run reads.
    EXPECT_EQ(
        "kevra run\n"
        "lock file: device 66306 inode 1234 born 1765800000.123456789\n"
        "coord.kevra_save: device 66306 inode 98765 born 1765800001.000000005\n",
        text_of(cases[0].record));
    EXPECT_EQ(
        "kevra run\n"
        "lock file: device 7 inode 8 born unknown\n"
        "no coord of the user's; coord written by the run: device 7 inode 9 born unknown changed "
        "1765800002.000000000\n",
        text_of(cases[3].record));
}

TEST(LockRecord, AnyOtherTextIsNoRecord) {
    const std::string saved = text_of({c_lock, CoordKept::Saved, c_file, {}});
    const std::string run = text_of({c_lock, CoordKept::RunCoord, c_file, {1765800002, 7}});
    const auto with = [](std::string text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        EXPECT_NE(std::string::npos, at) << from;
        return text.replace(at, from.size(), to);
    };
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"a newline", "\n"},
        {"cut short", saved.substr(0, saved.size() - 1)},
        {"no third line", saved.substr(0, saved.find("coord.kevra_save"))},
        {"a byte more", saved + "x"},
        {"a blank line more", saved + "\n"},
        // A shorter record written over a longer one, the file not cut.
        {"the end of an older record behind",
         text_of({c_lock, CoordKept::NoCoord, {}, {}}) + run.substr(run.find("; coord"))},
        {"a leading zero", with(saved, "inode 1234", "inode 01234")},
        {"a plus sign", with(saved, "inode 1234", "inode +1234")},
        {"a minus sign on an inode", with(saved, "inode 1234", "inode -1234")},
        {"eight digits of nanoseconds", with(saved, ".123456789", ".12345678")},
        {"ten digits of nanoseconds", with(saved, ".123456789", ".1234567890")},
        {"no fraction", with(saved, "1765800000.123456789", "1765800000")},
        {"two blanks", with(saved, "device 66306", "device  66306")},
        {"a device past 64 bits",
         with(saved, "device 66306 inode 1234", "device 18446744073709551616 inode 1234")},
        {"carriage returns", with(saved, "kevra run\n", "kevra run\r\n")},
        {"another word", with(saved, "coord.kevra_save", "coord.kevra_sav")},
        {"the run's coord without its change time", with(run, " changed 1765800002.000000007", "")},
        {"a save with a change time",
         saved.substr(0, saved.size() - 1) + " changed 1765800002.000000007\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(std::nullopt, parse_lock_record(c.text)) << c.text;
    }
}

TEST(LockRecord, WrittenThroughTheDescriptorAsTheWholeFile) {
    test::ScratchDir dir;
    test::write_file("run.lock", std::string(1000, 'x'));  // more than any record
    const int fd = ::open("run.lock", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::lseek(fd, 0, SEEK_END);  // the offset does not matter
    EXPECT_EQ(std::nullopt, read_lock_record(fd));
    const LockRecord run{c_lock, CoordKept::RunCoord, c_file, {1765800002, 7}};
    const LockRecord none{c_lock, CoordKept::NoCoord, {}, {}};
    std::size_t length = 1000;
    ASSERT_TRUE(write_lock_record(fd, run, length));
    EXPECT_EQ(text_of(run), test::read_file("run.lock"));
    EXPECT_EQ(text_of(run).size(), length);
    EXPECT_EQ(run, read_lock_record(fd));
    ASSERT_TRUE(write_lock_record(fd, none, length));  // shorter
    EXPECT_EQ(text_of(none), test::read_file("run.lock"));
    EXPECT_EQ(none, read_lock_record(fd));
    ::close(fd);
    // Read through a descriptor open for reading only, as another user's
    // lock file is.
    const int ro = ::open("run.lock", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(ro, 0);
    EXPECT_EQ(none, read_lock_record(ro));
    std::size_t ro_length = SIZE_MAX;
    EXPECT_FALSE(write_lock_record(ro, run, ro_length));
    ::close(ro);
    EXPECT_EQ(text_of(none), test::read_file("run.lock"));
}

TEST(FileLook, TheIdentityOutlivesLinksModesTimesAndRenames) {
    // What a backup tool, a chmod or a touch does to a save keeps it the
    // same file; a new file under the name is another, also while the old
    // one lives on under another name.
    test::ScratchDir dir;
    test::write_file("coord.kevra_save", "user\n");
    FileLook first;
    ASSERT_EQ(0, look_at_file("coord.kevra_save", first));
    EXPECT_TRUE(S_ISREG(first.mode));
    EXPECT_EQ(5u, first.size);
    fs::create_hard_link("coord.kevra_save", "backup.coord");
    ASSERT_EQ(0, ::chmod("coord.kevra_save", 0400));
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, "coord.kevra_save", nullptr, 0));
    fs::rename("coord.kevra_save", "moved");
    fs::rename("moved", "coord.kevra_save");
    FileLook now;
    ASSERT_EQ(0, look_at_file("coord.kevra_save", now));
    EXPECT_EQ(first.id, now.id);

    fs::rename("coord.kevra_save", "old");
    test::write_file("coord.kevra_save", "user\n");
    ASSERT_EQ(0, look_at_file("coord.kevra_save", now));
    EXPECT_FALSE(first.id == now.id);

    // A link is looked at itself, and the descriptor of a file is that file.
    fs::create_symlink("old", "link");
    ASSERT_EQ(0, look_at_file("link", now));
    EXPECT_TRUE(S_ISLNK(now.mode));
    const int fd = ::open("old", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, look_at_descriptor(fd, now));
    ::close(fd);
    EXPECT_EQ(first.id, now.id);
    EXPECT_EQ(ENOENT, look_at_file("missing", now));
}

}  // namespace
}  // namespace kevra
