// The $coord writer and readers, the record splitter and its numeric-field test.
#include "structio/coordfile.hpp"

#include <gtest/gtest.h>

#include <array>       // for array
#include <cmath>       // for isinf, nextafter
#include <filesystem>  // for exists, create_directory, is_directory
#include <limits>      // for numeric_limits
#include <sstream>     // for ostringstream
#include <string>      // for string
#include <vector>      // for vector

#include "common/error.hpp"       // for FileError, InputError
#include "file_size_limit.hpp"    // for FileSizeLimit
#include "structio/numfield.hpp"  // for read_fixed_field
#include "testasserts.hpp"        // for ScratchDir, read_file, write_file

namespace kevra {
namespace {

using test::read_file;
using test::ScratchDir;
using test::write_file;

const std::string c_data = KEVRA_TEST_DATA;

// Expected message parts of a thrown error.
template <class E, class F>
void expect_error(F&& f, const std::string& part) {
    try {
        f();
        ADD_FAILURE() << "nothing thrown, expected " << part;
    } catch (const E& e) {
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
}

TEST(Wrc, WritesExactRecords) {
    ScratchDir dir;
    wrc("one", 0, {}, {});
    EXPECT_EQ(read_file("one"), "$coord\n$end\n");

    const std::vector<double> xyz = {0.5, -1.25, 0.0, -12345.678901234567, 1e-13, 3.0};
    const std::vector<int> at = {6, 17};
    wrc("one", 2, xyz, at);
    EXPECT_EQ(read_file("one"),
              "$coord\n"
              "          0.500000000000         -1.250000000000          0.000000000000     C \n"
              "     -12345.678901234567          0.000000000000          3.000000000000     CL\n"
              "$end\n");

    // A second, shorter structure replaces the first completely.
    wrc("one", 1, xyz, at);
    EXPECT_EQ(read_file("one"),
              "$coord\n"
              "          0.500000000000         -1.250000000000          0.000000000000     C \n"
              "$end\n");
}

TEST(Wrc, RefusesCoordinatesItsFieldCannotHoldApart) {
    ScratchDir dir;
    // The widest values that keep a blank before them are written...
    const double below_1e10 = std::nextafter(1e10, 0.0);
    const double above_minus_1e9 = std::nextafter(-1e9, 0.0);
    wrc("wide", 1, std::vector<double>{below_1e10, above_minus_1e9, 0.0}, std::vector<int>{1});
    EXPECT_EQ(read_file("wide"), "$coord\n"
                                 " 9999999999.999998092651 -999999999.999999880791          0.000000000000     H \n"
                                 "$end\n");
    // ...the first that would run into the field before it, and NaN or
    // Infinity, are refused with the file left as it was.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::vector<double> xyz;
        const char* message;
    } cases[] = {
        {{0.0, 0.0, 0.0, 1e10, 0.0, 0.0},
         "wide: structure not written: coordinate 1 of atom 2 is 1e+10 Bohr, too large for its field"},
        {{0.0, -1e9, 0.0, 0.0, 0.0, 0.0},
         "wide: structure not written: coordinate 2 of atom 1 is -1e+09 Bohr, too large for its field"},
        {{0.0, 0.0, nan, 0.0, 0.0, 0.0}, "wide: structure not written: coordinate 3 of atom 1 is NaN"},
        {{0.0, 0.0, 0.0, 0.0, -std::numeric_limits<double>::infinity(), 0.0},
         "wide: structure not written: coordinate 2 of atom 2 is -Infinity"},
    };
    for (const auto& c : cases) {
        try {
            wrc("wide", 2, c.xyz, std::vector<int>{1, 1});
            ADD_FAILURE() << c.message;
        } catch (const NumericError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(read_file("wide").substr(7, 24), " 9999999999.999998092651");
    }
}

TEST(Wrc, FailedWriteNamesTheFileAndTheCause) {
    ScratchDir dir;
    const std::vector<double> xyz = {0.0, 0.0, 0.0};
    const std::vector<int> at = {1};
    expect_error<FileError>(
        [&] { wrc("no/such/dir/coord", 1, xyz, at); },
        "no/such/dir/coord: cannot open for writing (No such file or directory)");
    std::filesystem::create_directory("dir");
    expect_error<FileError>([&] { wrc("dir", 1, xyz, at); },
                            "dir: cannot open for writing (it is a directory, not a regular file)");
    EXPECT_TRUE(std::filesystem::is_directory("dir"));
    // A full disk midway through the record of the atom: the older file stays
    // as it was, and no partial file is left.
    write_file("coord", "older structure\n");
    {
        const test::FileSizeLimit full(50);
        expect_error<FileError>([&] { wrc("coord", 1, xyz, at); },
                                "coord: cannot write (File too large)");
    }
    EXPECT_EQ("older structure\n", read_file("coord"));
    EXPECT_FALSE(std::filesystem::exists("coord.kevra_part"));
}

TEST(Rd0, CountsRecordsOfThreeNumbers) {
    const struct {
        const char* text;
        int count;
    } cases[] = {
        {"$coord\n1.0 2.0 3.0 c\n-1 .5 7 h\n$end\n", 2},
        // records after $end count as well, up to $redu / $user
        {"$coord\n1 2 3 c\n$end\n4 5 6\n", 2},
        {"$coord\n1 2 3 c\n$end\n$redundant\n4 5 6\n", 1},
        {"$coord\n1 2 3 c\n$end\nxx$userdata\n4 5 6\n", 1},
        // two or four numbers, or a symbol with a digit, do not count
        {"$coord\n1 2 c\n1 2 3 4 c\n1 2 3 c1\n1 2 3 4 5 6 7 8 9 10 11 12\n", 0},
        {"", 0},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        write_file("f", c.text);
        EXPECT_EQ(rd0("f"), c.count) << c.text;
    }
    // Only the first 128 columns are examined.
    write_file("f", "$coord\n1 2" + std::string(124, ' ') + "3\n" + std::string(126, ' ') + "$user\n1 2 3\n");
    EXPECT_EQ(rd0("f"), 1);
}

TEST(Rd0, MissingFileCountsNothingAndIsNotCreated) {
    ScratchDir dir;
    EXPECT_EQ(rd0("absent"), 0);
    EXPECT_FALSE(std::filesystem::exists("absent"));
}

TEST(Rd, RoundTripsWrc) {
    ScratchDir dir;
    const int nat = 107;
    std::vector<double> xyz(3 * nat);
    std::vector<int> at(nat);
    for (int i = 0; i < nat; ++i) {
        at[i] = i + 1;
        for (int k = 0; k < 3; ++k) {
            xyz[3 * i + k] = (i * 3 + k) * 0.7071067811865476 - 100.0 / (k + 1.3);
        }
    }
    wrc("coord", nat, xyz, at);
    ASSERT_EQ(rd0("coord"), nat);

    std::vector<double> back(3 * nat);
    std::vector<int> z(nat, -1);
    std::ostringstream out;
    rd(false, "coord", nat, back, z, out);
    EXPECT_EQ(out.str(), "");
    for (int i = 0; i < 3 * nat; ++i) {
        EXPECT_NEAR(back[i], xyz[i], 5.6e-13) << "value " << i;  // 12 decimals and one ulp at 250
    }
    for (int i = 0; i < nat; ++i) {
        EXPECT_EQ(z[i], i < 98 ? i + 1 : -1) << "atom " << i + 1;  // 99..107 keep the caller's value
    }
}

TEST(Rd, RecognisesAllLowerAndAllUpperSymbols) {
    const int nat = 10;
    std::vector<double> xyz(3 * nat);
    std::vector<int> at(nat, 0);
    std::ostringstream out;
    rd(true, c_data + "/symbols.coord", nat, xyz, at, out);
    //                          C  c  CL  cl  Cl c1 cl2 h(tab) none 1.5 BR
    const std::vector<int> expected = {6, 6, 17, 17, 0, 0, 17, 1, 0, 35};
    EXPECT_EQ(at, expected);
    EXPECT_EQ(xyz[27], 9.0);
    EXPECT_EQ(out.str(),
              "         =========================\n"
              "         reading ... " + c_data + "/symbols.coord\n"
              "         =========================\n");
}

TEST(Rd, BadFilesNameTheFileAndLine) {
    const struct {
        const char* text;
        int nat;
        const char* message;
    } cases[] = {
        {"$coord\n0 0 0 c\n1.0 2.0 C\n$end\n", 2, "bad, line 3: 'C' is not a number"},
        // A block with fewer atom records than its count says that it ends early.
        {"$coord\n0 0 0 c\n$end\n", 2, "bad, line 3: the $coord block ends after 1 of its 2 atom records"},
        {"$coord\n0 0 0 c\n$end\n1 2 3\n", 2,
         "bad, line 3: the $coord block ends after 1 of its 2 atom records"},
        {"$coord\n0 0 0 c\n", 2, "bad, line 3: the $coord block ends after 1 of its 2 atom records"},
        {"$coord\n0 0 0 c\n0 0", 2, "bad, line 3: expected 3 values, found 2"},
        {"$coord\n0 0\n0 c\n", 1, "bad, line 2: expected 3 values, found fewer"},
        {"$coord\n\n0 0 0 c\n", 1, "bad, line 2: expected 3 values, found fewer"},
        {"", 1, "bad, line 1: unexpected end of file"},
        // passes the ten-column test, but its twenty columns are no number
        {"$coord\n0 0 0 c 1234567890abc\n", 1, "bad, line 2: '1234567890abc' is not a number"},
    };
    ScratchDir dir;
    std::vector<double> xyz(6);
    std::vector<int> at(2);
    std::ostringstream out;
    for (const auto& c : cases) {
        write_file("bad", c.text);
        expect_error<InputError>([&] { rd(false, "bad", c.nat, xyz, at, out); }, c.message);
    }
}

TEST(Rd, MissingFileIsAnErrorAndIsNotCreated) {
    ScratchDir dir;
    std::vector<double> xyz(3);
    std::vector<int> at(1);
    std::ostringstream out;
    expect_error<FileError>([&] { rd(false, "absent", 1, xyz, at, out); }, "absent");
    EXPECT_FALSE(std::filesystem::exists("absent"));
}

TEST(Cutline, SplitsNumbersAndWords) {
    const struct {
        const char* record;
        std::vector<double> numbers;
        std::vector<std::string> words;
    } cases[] = {
        {"1 2.5 c", {1.0, 2.5}, {"c", "", ""}},
        {"", {}, {"", "", ""}},
        {"    ", {}, {"", "", ""}},
        {"12 -3 1.5E3 1.2.3", {12.0, -3.0, 1500.0}, {"1.2.3", "", ""}},
        {"x\t7\ty  z", {7.0}, {"x", "y", "z"}},
        {"-0.5e-1 w1 2.D2", {-0.05, 200.0}, {"w1", "", ""}},
        // more than ten numbers and three words: the rest is dropped
        {"a 1 2 3 b 4 5 6 7 8 9 10 11 c d e", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        std::array<double, 10> numbers{};
        std::array<std::string, 3> words = {"old", "old", "old"};
        const CutCounts n = cutline(c.record, numbers, words);
        ASSERT_GE(n.numbers, static_cast<int>(c.numbers.size())) << c.record;
        for (std::size_t k = 0; k < c.numbers.size(); ++k) {
            EXPECT_EQ(numbers[k], c.numbers[k]) << c.record << " number " << k;
        }
        EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()), c.words) << c.record;
    }
    // Only the first 128 columns are split; a word keeps 80 characters.
    std::array<double, 10> numbers{};
    std::array<std::string, 3> words;
    const CutCounts n = cutline(std::string(100, 'w') + std::string(27, ' ') + "12", numbers, words);
    EXPECT_EQ(n.numbers, 1);
    EXPECT_EQ(numbers[0], 1.0);
    EXPECT_EQ(n.words, 1);
    EXPECT_EQ(words[0].size(), 80u);
}

TEST(Cutline, ChecktypeClassifiesOneToken) {
    double v = -1.0;
    std::string text = "old";
    EXPECT_EQ(checktype("12", v, text), TokenKind::Number);
    EXPECT_EQ(v, 12.0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(checktype("Cl", v, text), TokenKind::Word);
    EXPECT_EQ(text, "Cl");
    // Both pass the ten-column test; neither reads as (F20.10) once ".0" is appended.
    EXPECT_THROW(checktype("1234567890abc", v, text), InputError);
    EXPECT_THROW(checktype("2D2", v, text), InputError);
}

// Reference values of the Fortran runtime's F10.5 and F20.10 input editing.
TEST(NumField, ReadsFixedPointFields) {
    const struct {
        const char* field;
        bool valid10;
        double f10_5;
        bool valid20;
        double f20_10;
    } cases[] = {
        {"12", true, 12e-5, true, 12e-10},  // no point: the last d digits are the fraction
        {"-3", true, -3e-5, true, -3e-10},
        {"1.5E3", true, 1500.0, true, 1500.0},
        {"1.5+3", true, 1500.0, true, 1500.0},
        {"7.25d-2", true, 0.0725, true, 0.0725},
        {"1e5", true, 1.0, true, 1e-5},
        {"1q2", true, 1e-3, true, 1e-8},
        {"1 2", true, 12e-5, true, 12e-10},  // blanks are ignored
        {"1E 5", true, 1.0, true, 1e-5},
        {".", true, 0.0, true, 0.0},
        {"-", true, 0.0, true, 0.0},
        {"E5", true, 0.0, true, 0.0},
        {"-1.250000000000", true, -1.25, true, -1.25},
        {"1234567890abc", true, 12345.6789, false, 0.0},  // only the first w columns count
        {"1.E9999", true, HUGE_VAL, true, HUGE_VAL},
        {"1.E-400", true, 0.0, true, 0.0},
        {"1.E10000", false, 0.0, false, 0.0},  // exponent beyond four digits
        {"1.2.3", false, 0.0, false, 0.0},
        {"1E+", false, 0.0, false, 0.0},
        {"1d", false, 0.0, false, 0.0},
        {"1-2-3", false, 0.0, false, 0.0},
        {"1,2", false, 0.0, false, 0.0},
        {"C", false, 0.0, false, 0.0},
        {"cl", false, 0.0, false, 0.0},
        {"inf", false, 0.0, false, 0.0},
        {"nan", false, 0.0, false, 0.0},
    };
    for (const auto& c : cases) {
        const auto a = read_fixed_field(c.field, 10, 5);
        const auto b = read_fixed_field(c.field, 20, 10);
        ASSERT_EQ(a.has_value(), c.valid10) << c.field;
        ASSERT_EQ(b.has_value(), c.valid20) << c.field;
        if (a) {
            EXPECT_EQ(*a, c.f10_5) << c.field;
        }
        if (b) {
            EXPECT_EQ(*b, c.f20_10) << c.field;
        }
    }
    EXPECT_TRUE(std::signbit(*read_fixed_field("-.", 10, 5)));
}

TEST(Rdo, ReadsTheAtomsBlock) {
    const std::string file = c_data + "/atoms.txt";
    EXPECT_EQ(rdo0(file), 3);
    std::vector<double> xyz(9, -7.0);
    std::vector<int> at(3, -7);
    std::ostringstream out;
    rdo(false, file, 3, xyz, at, out);
    EXPECT_EQ(at, (std::vector<int>{17, 6, 0}));  // mixed case is recognised, unknown gives 0
    EXPECT_EQ(xyz, (std::vector<double>{1.0, 2.0, 3.0, -1.5, 0.25, 10.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(out.str(), "");
}

TEST(Rdo, WithoutAtomsBlockNothingIsRead) {
    ScratchDir dir;
    EXPECT_EQ(rdo0("absent"), 0);
    EXPECT_FALSE(std::filesystem::exists("absent"));
    write_file("plain", "$coord\n1 2 3 c\n$end\n");
    EXPECT_EQ(rdo0("plain"), 0);
    std::vector<double> xyz(3, -7.0);
    std::vector<int> at(1, -7);
    std::ostringstream out;
    rdo(false, "plain", 1, xyz, at, out);
    EXPECT_EQ(xyz[0], -7.0);
    EXPECT_EQ(at[0], -7);
    EXPECT_THROW(rdo(false, "absent", 1, xyz, at, out), FileError);
    EXPECT_FALSE(std::filesystem::exists("absent"));
}

}  // namespace
}  // namespace kevra
