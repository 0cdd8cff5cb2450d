// Tests of the free-format, whole-record and fixed-column readers.
#include "common/freeformat.hpp"

#include <gtest/gtest.h>

#include <algorithm>  // for fill
#include <cmath>      // for isnan
#include <iterator>   // for begin, end
#include <limits>     // for numeric_limits

#include <unistd.h>  // for geteuid

#include <filesystem>  // for exists, create_symlink, permissions
#include <sstream>     // for istringstream
#include <streambuf>   // for streambuf
#include <string>      // for string
#include <vector>      // for vector

#include "common/error.hpp"  // for InputError, FileError
#include "testasserts.hpp"   // for ScratchDir, write_file

namespace kevra {
namespace {

using test::ScratchDir;
using test::write_file;

// The message of the InputError that `f` throws ("" when it throws none).
template <class F>
std::string input_error(F f) {
    // Only an InputError is turned into its message; any other exception leaves the helper and
    // reaches the test itself.
    try {
        f();
    } catch (const InputError& e) {
        return e.what();
    }
    // An empty string means `f` returned normally, so a test that expects a message fails visibly.
    return "";
}

TEST(FreeReaderTest, ReadsSpanRecordsAndSkipTheRest) {
    ScratchDir dir;
    write_file("in", "3 1.5, -2.0d1\n"
                     "\n"
                     "   \n"
                     "4,5 ignored rest\n"
                     "1E3 2e-1\n"
                     "  6\n"
                     "C  x1\n"
                     "whole line  \n");
    // The second argument is the name messages use in place of the path; the readers below built
    // from the path alone show the path itself in their messages.
    FreeReader r("in", "solvent");
    EXPECT_EQ(r.integers(1), std::vector<int>{3});  // rest of line 1 skipped
    EXPECT_EQ(r.line(), 1);
    // blank records are passed over; a read spans records
    EXPECT_EQ(r.integers(2), (std::vector<int>{4, 5}));
    EXPECT_EQ(r.line(), 4);
    EXPECT_EQ(r.reals(3), (std::vector<double>{1000.0, 0.2, 6.0}));
    // Items are kept as text, so 'x1' is refused only when it is converted as a number.
    r.read(2);
    EXPECT_EQ(r.text(0), "C");
    EXPECT_EQ(r.text(1), "x1");
    EXPECT_EQ(input_error([&] { (void)r.real(1); }), "solvent, line 7: 'x1' is not a number");
    // record() returns the next record unsplit, trailing blanks included, and moves line() on to
    // 8.
    EXPECT_EQ(r.record(), "whole line  ");
    EXPECT_EQ(r.line(), 8);
    std::string rec;
    EXPECT_FALSE(r.next_record(rec));
    EXPECT_EQ(input_error([&] { r.skip(); }), "solvent, line 9: unexpected end of file");
}

TEST(FreeReaderTest, NonFiniteItemsAreValuesOnlyWhereAskedFor) {
    ScratchDir dir;
    // Leading blanks, mixed case, a sign and the long spelling are all accepted.
    write_file("in", "       NaN  Inf -infinity +INF\n");
    FreeReader r("in");
    r.read(4);
    EXPECT_TRUE(std::isnan(r.real_or_nonfinite(0)));
    EXPECT_EQ(r.real_or_nonfinite(1), std::numeric_limits<double>::infinity());
    EXPECT_EQ(r.real_or_nonfinite(2), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(r.real_or_nonfinite(3), std::numeric_limits<double>::infinity());
    // A plain real read takes finite numbers only; too large a number is no number.
    EXPECT_EQ(input_error([&] { (void)r.real(0); }), "in, line 1: 'NaN' is not a finite number");
    EXPECT_EQ(input_error([&] { (void)r.real(2); }), "in, line 1: '-infinity' is not a finite number");
    write_file("big", "1e999\n");
    FreeReader big("big");
    big.read(1);
    // 1e999 overflows a double, and even real_or_nonfinite refuses it: an infinity comes only from
    // a spelled word.
    EXPECT_EQ(input_error([&] { (void)big.real_or_nonfinite(0); }), "big, line 1: '1e999' is not a number");
}

TEST(FreeReaderTest, MessagesNameTheCountedEntryAndEscapeControlCharacters) {
    ScratchDir dir;
    // The explicit length 16 keeps the embedded NUL, which the literal alone would cut short.
    write_file("in", std::string("1 2\n3 x\v\n4\0\x1b[1m\n", 16));
    // The display name holds an ESC too, and messages escape it as \x1B like the file's own bytes.
    FreeReader r("in", "f\x1b");
    r.entry("atom entry", 7, 1000000);
    r.read(2);
    EXPECT_EQ(r.real(1), 2.0);
    r.read(2);
    EXPECT_EQ(input_error([&] { (void)r.real(1); }),
              "f\\x1B, line 2: atom entry 7 of 1000000: 'x\\v' is not a number");
    r.end_entry();
    r.read(1);
    // The item itself keeps its NUL and ESC; only the message escapes them.
    EXPECT_EQ(r.text(0), std::string_view("4\0\x1b[1m", 6));
    EXPECT_EQ(input_error([&] { (void)r.integer(0); }),
              "f\\x1B, line 3: '4\\0\\x1B[1m' is not an integer");
    // A read that meets the end of the file keeps what it took.
    EXPECT_TRUE(r.at_end());
    EXPECT_EQ(input_error([&] { r.read(3); }), "f\\x1B, line 4: expected 3 values, found 0");
    // count() shows what the failed read took: nothing here.
    EXPECT_EQ(r.count(), 0u);
}

TEST(FreeReaderTest, ReadOfNothingConsumesOneRecord) {
    ScratchDir dir;
    write_file("in", "skipped 1 2\n7\n");
    FreeReader r("in");
    r.read(0);
    EXPECT_EQ(r.integers(1), std::vector<int>{7});
    EXPECT_EQ(input_error([&] { r.read(0); }), "in, line 3: unexpected end of file");
}

struct BadCase {
    const char* text;
    int ints;  ///< integers read before the failing read of 6 reals
    const char* message;
};

TEST(FreeReaderTest, MalformedAndTruncatedInput) {
    const BadCase cases[] = {
        {"1 2 3\n4\n", 0, "solvent, line 2: expected 6 values, found 4"},
        {"1\n", 1, "solvent, line 2: expected 6 values, found 0"},
        {"1 2 3 4 5 x\n", 0, "solvent, line 1: 'x' is not a number"},
        {"1 2 3\n4 5 1.5q\n", 0, "solvent, line 2: '1.5q' is not a number"},
        {"1 2 3 4 5 1e999\n", 0, "solvent, line 1: '1e999' is not a number"},
        {"1 2 3*1.0\n", 0, "solvent, line 1: repeat count in '3*1.0': not supported"},
        {"1 2 /\n", 0, "solvent, line 1: '/' ends a read early: not supported"},
        {"1,,2 3 4 5 6\n", 0, "solvent, line 1: empty value between separators"},
        {"1.5\n", -1, "solvent, line 1: '1.5' is not an integer"},
    };
    for (const BadCase& c : cases) {
        ScratchDir dir;
        write_file("in", c.text);
        FreeReader r("in", "solvent");
        const std::string msg = input_error([&] {
            // A negative count selects one integer read instead of the reals, for the '1.5' case.
            if (c.ints < 0) {
                (void)r.integers(1);
                return;
            }
            if (c.ints > 0) {
                (void)r.integers(static_cast<std::size_t>(c.ints));
            }
            (void)r.reals(6);
        });
        EXPECT_EQ(msg, c.message) << c.text;
    }
}

TEST(ReadRecord, EndsRecordsAsGetlineDoes) {
    // Empty input, a lone newline, a last record with and without its newline, an empty middle
    // record and a carriage return that must stay in the record.
    for (const char* text : {"", "\n", "a", "a\n", "a\nb", "a\n\nb\n", "a\r\n b "}) {
        std::istringstream mine(text);
        std::istringstream theirs(text);
        std::string r;
        std::string g;
        for (long line = 1;; ++line) {
            const bool got = read_record(mine, r, "f", line);
            ASSERT_EQ(got, static_cast<bool>(std::getline(theirs, g))) << text;
            // The stream states must match too, so end-of-file and failure bits are set as getline
            // sets them.
            EXPECT_EQ(mine.rdstate(), theirs.rdstate()) << text;
            if (!got) {
                break;
            }
            EXPECT_EQ(r, g) << text;
        }
    }
}

TEST(ReadRecord, RecordLongerThanTheBoundIsRefused) {
    ScratchDir dir;
    const std::string longest(c_maxRecordLength, 'x');
    write_file("in", "1 2\n" + longest + "\n" + longest + "y\n");
    FreeReader r("in", "sol\tvent");
    EXPECT_EQ(r.integers(2), (std::vector<int>{1, 2}));
    EXPECT_EQ(r.record(), longest);
    EXPECT_EQ(input_error([&] { r.skip(); }),
              "sol\\tvent, line 3: record longer than 1048576 characters");

    // A stream without end, like /dev/zero: reading stops at the bound.
    struct Endless : std::streambuf {
        char block[4096];
        // Each refill supplies 4096 more NULs, so the stream has no end and no newline.
        int_type underflow() override {
            std::fill(std::begin(block), std::end(block), '\0');
            setg(block, block, std::end(block));
            return traits_type::to_int_type(block[0]);
        }
    } endless;
    std::istream in(&endless);
    std::string rec;
    EXPECT_EQ(input_error([&] { read_record(in, rec, "solvent", 1); }),
              "solvent, line 1: record longer than 1048576 characters");
    // The record holds exactly the bound when the refusal comes: reading stops there.
    EXPECT_EQ(rec.size(), c_maxRecordLength);
}

TEST(FreeReaderTest, AFileThatCannotBeOpenedGivesTheCause) {
    ScratchDir dir;
    write_file("plain", "a regular file\n");
    // A link that points to itself makes the open fail with ELOOP.
    std::filesystem::create_symlink("loop", "loop");
    std::filesystem::create_directory("dir");
    write_file("locked", "1 2 3\n");
    // Removing every permission bit makes the open fail with EACCES unless the process runs as
    // root.
    std::filesystem::permissions("locked", std::filesystem::perms::none);
    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        {"solvent", "solvent: cannot open (No such file or directory)"},
        {"loop", "loop: cannot open (Too many levels of symbolic links)"},
        {"plain/solvent", "plain/solvent: cannot open (Not a directory)"},
        {"dir", "dir: cannot open (a directory)"},
        // Root reads it all the same.
        {"locked", ::geteuid() == 0 ? "" : "locked: cannot open (Permission denied)"},
    };
    for (const auto& c : cases) {
        // The message stays empty when no FileError is thrown, which is what the root case
        // expects.
        std::string message;
        try {
            FreeReader r(c.path);
        } catch (const FileError& e) {
            message = e.what();
        }
        EXPECT_EQ(c.message, message) << c.path;
    }
    // The failed open of a missing file created nothing.
    EXPECT_FALSE(std::filesystem::exists("solvent"));
    // Only what is not there is missing; the rest is for the open to explain.
    EXPECT_TRUE(is_missing("solvent"));
    EXPECT_TRUE(is_missing("gone/solvent"));
    // is_missing is true for a name or a parent directory that does not exist, and false for the
    // loop, a path through a plain file and a file that exists.
    EXPECT_FALSE(is_missing("loop"));
    EXPECT_FALSE(is_missing("plain/solvent"));
    EXPECT_FALSE(is_missing("plain"));
}

TEST(FreeReaderTest, FixedColumnIntegerGroups) {
    ScratchDir dir;
    // (2(3I4,2X)): fields in columns 1-4, 5-8, 9-12, then 15-18, 19-22, 23-26.
    write_file("in",
               "   1   2   3xx   4   5   6\n"  // the two blanks between groups are not read
               " 1 2        \n"                // a blank inside a field is ignored; short record padded
               "  -7\n"
               "whatever\n"
               "  12  13  14    15\n"
               "  1a\n");
    FreeReader r("in", "ff");
    // Starting at -1 shows any value the read left unwritten.
    std::vector<int> v(9, -1);
    r.read_i4_groups(2, v);  // reversion: 6 values on line 1, 3 on line 2
    EXPECT_EQ(v, (std::vector<int>{1, 2, 3, 4, 5, 6, 12, 0, 0}));
    std::vector<int> one(1);
    r.read_i4_groups(2, one);
    EXPECT_EQ(one[0], -7);
    r.read_i4_groups(2, std::span<int>());  // zero values still consume a record
    // line() counts the consumed record 'whatever' though nothing on it was parsed.
    EXPECT_EQ(r.line(), 4);
    std::vector<int> more(4);
    r.read_i4_groups(2, more);
    EXPECT_EQ(more, (std::vector<int>{12, 13, 14, 15}));
    EXPECT_EQ(input_error([&] { r.read_i4_groups(2, one); }),
              "ff, line 6: '  1a' in columns 1-4 is not an integer");
    std::vector<int> eight(8);
    EXPECT_EQ(input_error([&] { r.read_i4_groups(2, eight); }),
              "ff, line 7: expected 8 values, found 0");
}

TEST(FreeReaderTest, FixedColumnEndOfFileInsideARead) {
    ScratchDir dir;
    // Only six values fit in the one record; the format reverts to a second record that does not
    // exist.
    write_file("in", "   1   2   3     4   5   6\n");
    FreeReader r("in", "ff");
    std::vector<int> v(8);
    EXPECT_EQ(input_error([&] { r.read_i4_groups(2, v); }), "ff, line 1: expected 8 values, found 6");
}

}  // namespace
}  // namespace kevra
