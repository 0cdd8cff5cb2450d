// Tests of the Fortran-style output: single fields, whole records, list-directed lines.
#include "common/ftn_format.hpp"

#include <gtest/gtest.h>

#include <limits>     // for numeric_limits
#include <stdexcept>  // for invalid_argument
#include <string>     // for string
#include <vector>     // for vector

namespace kevra {
namespace {

const double c_inf = std::numeric_limits<double>::infinity();
const double c_nan = std::numeric_limits<double>::quiet_NaN();

struct FieldCase {
    const char* format;
    double value;
    const char* expected;
};

// Expected texts as gfortran writes them (where the two agree by construction).
const FieldCase c_fieldCases[] = {
    // F: rounding as printf, the point of Fw.0, the optional leading zero
    {"F9.0", 2000.0, "    2000."},
    {"F6.2", 0.53, "  0.53"},
    {"F6.2", 0.125, "  0.12"},   // exact tie, to even
    {"F6.2", 0.375, "  0.38"},   // exact tie, to even
    {"F6.2", 2.675, "  2.67"},   // binary value lies below the tie
    {"F6.2", 999.994, "999.99"},
    {"F6.2", 999.995, "******"},  // rounds to 1000.00
    {"F6.2", -99.995, "******"},
    {"F6.2", -99.99, "-99.99"},
    {"F4.3", 0.5, ".500"},
    {"F5.3", -0.5, "-.500"},
    {"F6.3", -0.5, "-0.500"},
    {"F3.0", 0.4, " 0."},
    {"F2.0", 0.4, "0."},
    {"F1.0", 0.4, "*"},
    {"F5.2", -0.0, "-0.00"},
    {"F5.2", -0.001, "-0.00"},
    {"F10.5", 3.0, "   3.00000"},
    {"F10.3", c_inf, "  Infinity"},
    {"F10.3", -c_inf, " -Infinity"},
    {"F5.3", -c_inf, " -Inf"},
    {"F3.3", c_inf, "Inf"},
    {"F2.1", c_inf, "**"},
    {"F10.3", c_nan, "       NaN"},
    // E: 0.ddd mantissa, the exponent forms, asterisks
    {"E12.5", 1.0, " 0.10000E+01"},
    {"E10.4", 1.0, "0.1000E+01"},
    {"E9.4", 1.0, ".1000E+01"},
    {"E9.4", -1.0, "*********"},
    {"E12.5", 0.0, " 0.00000E+00"},
    {"E12.5", -0.0, "-0.00000E+00"},
    {"E12.5", 1.23456789e100, " 0.12346+101"},
    {"E12.5", 1.23456789e-100, " 0.12346E-99"},
    {"E12.5", 9.999996e99, " 0.10000+101"},
    {"E12.5E3", 1.5e-5, "0.15000E-004"},
    {"E10.3E1", 1.5e-15, "**********"},
    {"E12.5", 1e300 * 1e300, "    Infinity"},
    // G: F form within range, E form outside it, zero as F(w-n).(d-1)
    {"G24.15E3", 0.0, "   0.00000000000000     "},
    {"G24.15E3", 1.0, "   1.00000000000000     "},
    {"G24.15E3", 0.1, "  0.100000000000000     "},
    {"G24.15E3", 0.09999999999999999, "  0.100000000000000     "},
    {"G24.15E3", 0.0999999999, "  0.999999999000000E-001"},
    {"G24.15E3", 1e15, "  0.100000000000000E+016"},
    {"G24.15E3", 999999999999999.0, "   999999999999999.     "},
    {"G24.15E3", -123.456, "  -123.456000000000     "},
    {"G24.15E3", 1e-20, "  0.100000000000000E-019"},
    {"G12.5", 999.995, "  1000.0    "},
    {"G12.5", 99999.5, " 0.10000E+06"},
    {"G12.5", 0.5, " 0.50000    "},
    {"G12.5", 0.0, "  0.0000    "},
    {"G6.1", -1.0, "******"},  // the F part overflows: the whole field is starred
    {"G6.1", -0.0, "******"},
    {"G3.1", 1.0, "***"},
};

TEST(FtnFormatTest, FieldsAsFortranWritesThem) {
    for (const FieldCase& c : c_fieldCases) {
        const std::string format = std::string("(") + c.format + ")";
        EXPECT_EQ(ftn(format, {c.value}), std::string(c.expected) + "\n")
            << c.format << " of " << c.value;
    }
}

TEST(FtnFormatTest, SingleFieldHelpersMatchTheFormat) {
    EXPECT_EQ(fmt_f(0.53, 6, 2), "  0.53");
    EXPECT_EQ(fmt_e(1.0, 12, 5), " 0.10000E+01");
    EXPECT_EQ(fmt_e(1.5e-5, 12, 5, 3), "0.15000E-004");
    EXPECT_EQ(fmt_g(1.0, 24, 15, 3), "   1.00000000000000     ");
    EXPECT_EQ(fmt_i(-1234, 5), "-1234");
    EXPECT_EQ(fmt_i(-1234, 4), "****");
    EXPECT_EQ(fmt_i(0, 3), "  0");
}

TEST(FtnFormatTest, NonNumericFields) {
    EXPECT_EQ(ftn("(I5.3)", {7}), "  007\n");
    EXPECT_EQ(ftn("(I0)", {-42}), "-42\n");
    EXPECT_EQ(ftn("(L3,L1)", {true, false}), "  TF\n");
    EXPECT_EQ(ftn("(A3)", {"abcdef"}), "abc\n");
    EXPECT_EQ(ftn("(A8)", {"abc"}), "     abc\n");
    EXPECT_EQ(ftn("(A,'|')", {"ab  "}), "ab  |\n");
    EXPECT_EQ(ftn("('it''s',1X,\"a \"\"q\"\"\")", {}), "it's a \"q\"\n");
    // An integer in a real field is written as its value; G writes integers as I.
    EXPECT_EQ(ftn("(F5.1,G5.1)", {3, 12}), "  3.0   12\n");
}

struct RecordCase {
    const char* format;
    std::vector<FtnValue> values;
    const char* expected;
};

TEST(FtnFormatTest, Records) {
    const RecordCase cases[] = {
        // the column header of the matrix printer, full and short
        {"(/,' ',2X,12(2X,I3,1X),/)", {1, 2, 3}, "\n       1     2     3\n"},
        {"(/,' ',2X,12(2X,I3,1X),/)",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         "\n       1     2     3     4     5     6     7     8     9    10    11    12\n\n"},
        // no values: texts up to the first numeric field
        {"(' ',I4,12F6.2)", {}, " \n"},
        {"('a',/,'b',I3,'c')", {}, "a\nb\n"},
        // values run out: the write ends at the next data descriptor
        {"(' x=',F6.2,' y=',F6.2,' end')", {1.0}, " x=  1.00 y=\n"},
        {"(I2,'/',/,I2)", {1}, " 1/\n\n"},  // the line break before the field is written
        // blanks of nX behind the last written character are dropped
        {"(I3,5X)", {7}, "  7\n"},
        {"(I3,5X,'|')", {7}, "  7     |\n"},
        // '/' at both ends, repeated '/'
        {"(/,'a',/)", {}, "\na\n\n"},
        {"('a',2/,'b')", {}, "a\n\nb\n"},
        // repeat counts and nested groups
        {"(3I2)", {1, 2, 3}, " 1 2 3\n"},
        {"(2(I1,'-',2(I1)),'|')", {1, 2, 3, 4, 5, 6}, "1-234-56|\n"},
        // reversion to the last top-level group, with its repeat count
        {"(' h',2(I2))", {1, 2, 3, 4, 5}, " h 1 2\n 3 4\n 5\n"},
        {"(I2,I3)", {1, 2, 3, 4, 5}, " 1  2\n 3  4\n 5\n"},
        {"('v',6(3I4,2X))", {1, 2, 3}, "v   1   2   3\n"},
        // ':' ends the write when no values remain
        {"(I2,:,' more')", {1}, " 1\n"},
        // outer parentheses optional; blanks and lower case accepted
        {"1x, i3 , f5.1", {5, 2.25}, "   5  2.2\n"},
        {"()", {}, "\n"},
    };
    for (const RecordCase& c : cases) {
        EXPECT_EQ(FtnFormat(c.format).write(c.values), c.expected) << c.format;
    }
}

TEST(FtnFormatTest, AppendReusesTheBuffer) {
    const FtnFormat f("(1X,A,F10.4)");
    std::string out = "x";
    const FtnValue v[] = {"E=", -1.5};
    f.append(out, v);
    f.append(out, v);
    EXPECT_EQ(out, "x E=   -1.5000\n E=   -1.5000\n");
}

TEST(FtnFormatTest, MalformedFormatsAndMismatchedValuesThrow) {
    for (const char* bad : {"(I5", "(F5)", "(Q3)", "(I5))", "('abc)", "(E0.3)", "(3)", "(E12.3E10)"}) {
        EXPECT_THROW(FtnFormat{bad}, std::invalid_argument) << bad;
    }
    EXPECT_THROW(ftn("(I5)", {1.5}), std::invalid_argument);
    EXPECT_THROW(ftn("(A)", {1}), std::invalid_argument);
    EXPECT_THROW(ftn("('x')", {1}), std::invalid_argument);
    EXPECT_THROW(ftn("(I2,'x',('y'))", {1, 2}), std::invalid_argument);
}

TEST(FtnFormatTest, ListDirected) {
    EXPECT_EQ(list_write({1, -2}), "            1          -2\n");
    EXPECT_EQ(list_write({true, false}), "  T F\n");
    EXPECT_EQ(list_write({"energy", 1.0}), " energy   1.00000000000000     \n");
    EXPECT_EQ(list_write({0.0}), "    0.00000000000000     \n");
    EXPECT_EQ(list_write({-0.5}), "  -0.500000000000000     \n");
    EXPECT_EQ(list_write({1e15}), "   0.100000000000000E+016\n");
    EXPECT_EQ(list_write({1e-3}), "   0.100000000000000E-002\n");
    EXPECT_EQ(list_write({c_nan}), "                      NaN\n");
    EXPECT_EQ(list_write({-c_inf}), "                -Infinity\n");
    EXPECT_EQ(list_write({}), "\n");
    // Three doubles fill 73 columns; a fourth would pass column 80.
    EXPECT_EQ(list_write({1.0, 2.0, 3.0, 4.0}),
              "    1.00000000000000        2.00000000000000        3.00000000000000     \n"
              "    4.00000000000000     \n");
    // Six integers end in column 73, a seventh goes on a new line.
    EXPECT_EQ(list_write({1, 2, 3, 4, 5, 6, 7}),
              "            1           2           3           4           5           6\n"
              "            7\n");
    // An integer that does not fit I12 is widened, not starred.
    EXPECT_EQ(list_write({-123456789012LL}), "  -123456789012\n");
}

}  // namespace
}  // namespace kevra
