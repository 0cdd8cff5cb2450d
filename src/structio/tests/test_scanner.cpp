// Tests of the number scanner readaa/readl.
#include "structio/scanner.hpp"

#include <gtest/gtest.h>

#include <cmath>   // for pow, signbit, isinf
#include <string>  // for string
#include <vector>  // for vector

namespace kevra {
namespace {

struct ScanCase {
    const char* line;
    int width;  ///< columns of the line; 80 unless a case says otherwise
    std::vector<double> numbers;
};

// Mantissa (F*S + I) with S = 1.0 divided ten times by 10.0, as the scanner forms it.
double ten_fraction_digits() {
    double s = 1.0;
    for (int k = 0; k < 10; ++k) {
        s = s / 10.0;
    }
    return 1234567890.0 * s;
}

TEST(ScannerTest, NumbersOfALine) {
    const ScanCase cases[] = {
        {"1.5e-3", 80, {1.5}},  // lower-case e is no exponent marker
        {"1.5E-3", 80, {1.5 * std::pow(10.0, -3.0)}},
        {"1.0D-05", 80, {std::pow(10.0, -5.0)}},
        {"1E+05", 80, {1e5}},
        {"1E5.5", 80, {std::pow(10.0, 55.0)}},
        {"1E1-2", 80, {std::pow(10.0, -12.0)}},
        {"2E5x7", 80, {2.0 * std::pow(10.0, 57.0)}},
        {"E12", 80, {12.0}},
        {"12abc", 80, {12.0}},
        {"12abcE5", 80, {12e5}},
        {"5-E3", 80, {5000.0}},
        {"1.5 E3", 80, {1.5, 3.0}},
        {"12E 5", 80, {12.0, 5.0}},
        {"-.5", 80, {-0.5}},
        {".", 80, {0.0}},
        {"end. 5", 80, {0.0, 5.0}},
        {"--5", 80, {-5.0}},
        {"x-5", 80, {-5.0}},
        {"+5", 80, {5.0}},
        {"- 5", 80, {5.0}},
        {"3-4", 80, {3.0}},
        {"1.2.3", 80, {1.2}},
        {"1,2,3", 80, {1.0}},
        {"1, 2, 3", 80, {1.0, 2.0, 3.0}},
        {"1\t2 3", 80, {1.0, 3.0}},
        {"12345678901 7", 80, {1234567890.0, 7.0}},
        {"0.123456789012", 80, {ten_fraction_digits()}},
        {"0.3", 80, {0.30000000000000004}},
        {"1.15", 80, {1.15}},
        {"-273.15 kcal 1.0D2", 80, {-273.15, 100.0}},
        {"5", 1, {}},       // a number cannot begin in the last column
        {"1 5", 3, {1.0}},
        {"12", 2, {12.0}},  // runs to the end of the line
        {"12E", 3, {12.0}},  // exponent marker in the last column
        {"5", 0, {5.0}},    // width 0: the text followed by a blank
        {"", 80, {}},
        {"no numbers here", 80, {}},
    };
    for (const ScanCase& c : cases) {
        std::vector<double> values(3, 9.0);
        const int n = readl(c.line, values, c.width);
        ASSERT_EQ(n, static_cast<int>(c.numbers.size())) << c.line;
        ASSERT_EQ(values.size(), c.numbers.size() + 1) << c.line;
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(values[k], c.numbers[k]) << c.line << " value " << k + 1;
        }
        EXPECT_EQ(values[n], 0.0) << c.line;
    }
}

TEST(ScannerTest, SignOfZeroAndOverflow) {
    std::vector<double> v;
    ASSERT_EQ(readl("-.", v, 80), 1);
    EXPECT_TRUE(std::signbit(v[0]));
    ASSERT_EQ(readl("1E400", v, 80), 1);
    EXPECT_TRUE(std::isinf(v[0]));
}

struct ColumnCase {
    const char* line;
    int width;
    int start;
    double value;
    int first;
    int end;
};

TEST(ScannerTest, ColumnsOfReadaa) {
    const ColumnCase cases[] = {
        {"-.5", 80, 1, -0.5, 1, 4},
        {"--5", 80, 1, -5.0, 2, 4},
        {"+5", 80, 1, 5.0, 2, 3},
        {"1.5 E3", 80, 1, 1.5, 1, 4},
        {"1.5 E3", 80, 4, 3.0, 6, 7},
        {"12", 2, 1, 12.0, 1, 2},
        {"12E", 3, 1, 12.0, 1, 3},
        {"1E5 ", 4, 1, 1e5, 1, 4},
        {"12", 2, 2, 0.0, 0, 0},   // start beyond L - 1
        {"   ", 80, 1, 0.0, 0, 0},
    };
    for (const ColumnCase& c : cases) {
        int first = -1;
        int end = -1;
        EXPECT_EQ(readaa(c.line, c.start, first, end, c.width), c.value) << c.line;
        EXPECT_EQ(first, c.first) << c.line;
        EXPECT_EQ(end, c.end) << c.line;
    }
}

TEST(ScannerTest, FullLineFillsCountPlusOneSlots) {
    std::string line;
    for (int k = 0; k < 40; ++k) {
        line += "1 ";
    }
    line.resize(79);  // '1' up to column 79 of an 80-column line
    std::vector<double> v;
    EXPECT_EQ(readl(line, v, 80), 40);
    EXPECT_EQ(v.size(), 41u);
    EXPECT_EQ(v[39], 1.0);
    EXPECT_EQ(v[40], 0.0);
}

}  // namespace
}  // namespace kevra
