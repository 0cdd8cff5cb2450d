// Tests of the matrix and eigenvalue printers, byte for byte.
#include "geomutil/prmat.hpp"

#include <gtest/gtest.h>

#include <sstream>    // for ostringstream
#include <stdexcept>  // for invalid_argument
#include <string>     // for string
#include <vector>     // for vector

namespace kevra {
namespace {

// Default title for print_s; each expected text repeats it after " MATRIX PRINTED:  ", so a change
// to the heading text shows up in every test.
const char* const c_title = "heavy atom (+OH) RMSD for all pairs";

// Packed lower triangle with (i, j) = i + j / 100.
std::vector<double> packed(int n) {
    // Builds the lower triangle row by row, giving n(n+1)/2 values; n = 3 gives 1.01, 2.01, 2.02,
    // 3.01, 3.02, 3.03, so each printed value shows its own row and column.
    std::vector<double> a;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= i; ++j) {
            a.push_back(i + j / 100.0);
        }
    }
    return a;
}

// Passes m through unchanged: m <= 0 selects packed storage and m > 0 selects full storage with m
// columns, as the later tests expect.
std::string print_s(const std::vector<double>& a, int n, int m, std::string_view title = c_title) {
    std::ostringstream s;
    prmats(s, a, n, m, title);
    return s.str();
}

TEST(PrmatTest, PackedExampleOfThree) {
    // Packed lower triangle of a 3 x 3 matrix with a zero diagonal; the last partial block of
    // columns is followed by a line holding a single blank, not an empty line.
    const std::vector<double> a = {0.0, 0.53, 0.0, 1.27, 0.98, 0.0};
    EXPECT_EQ(print_s(a, 3, 0),
              "\n"
              " MATRIX PRINTED:  heavy atom (+OH) RMSD for all pairs\n"
              "\n"
              "       1     2     3\n"
              " \n"
              "    1  0.00\n"
              "    2  0.53  0.00\n"
              "    3  1.27  0.98  0.00\n");
}

TEST(PrmatTest, PackedEmptyAndTitleKeptWhole) {
    EXPECT_EQ(print_s({}, 0, 0), "\n MATRIX PRINTED:  heavy atom (+OH) RMSD for all pairs\n");
    // With n = 0 only the blank line and the title line are expected, with no column header, and
    // the title's trailing blanks are kept.
    EXPECT_EQ(print_s({}, 0, 0, "t  "), "\n MATRIX PRINTED:  t  \n");
}

// The header of columns 1 to 12 of prmats, with its empty line behind.
const std::string c_header12 =
    "\n"
    "       1     2     3     4     5     6     7     8     9    10    11    12\n"
    "\n";

// Row i of the test matrix with columns 1 .. k.
std::string row12(int i, int k) {
    static const char* const v[] = {"", ".01", ".02", ".03", ".04", ".05", ".06",
                                    ".07", ".08", ".09", ".10", ".11", ".12"};
    // Row label right-justified to width five; each entry is six characters wide with two
    // decimals, so i >= 10 leaves one leading blank instead of two (checked by row12(10, 2)
    // below).
    std::string s = " " + std::string(i < 10 ? "   " : "  ") + std::to_string(i);
    for (int j = 1; j <= k; ++j) {
        s += (i < 10 ? "  " : " ") + std::to_string(i) + v[j];
    }
    return s + "\n";
}

// Twelve columns fill exactly one block, so packed(12) prints a single block whose header is
// followed by an empty line.
TEST(PrmatTest, PackedTwelveAndThirteen) {
    EXPECT_EQ(row12(10, 2), "   10 10.01 10.02\n");
    std::string twelve = "\n MATRIX PRINTED:  heavy atom (+OH) RMSD for all pairs\n" + c_header12;
    for (int i = 1; i <= 12; ++i) {
        twelve += row12(i, i);
    }
    EXPECT_EQ(print_s(packed(12), 12, 0), twelve);

    // With 13 columns, row 13 shows columns 1 to 12 in the first block; the second block holds
    // column 13, which only row 13 reaches in packed storage.
    std::string thirteen = twelve + row12(13, 12) +
                           "\n"
                           "      13\n"
                           " \n"
                           "   13 13.13\n";
    EXPECT_EQ(print_s(packed(13), 13, 0), thirteen);
    EXPECT_EQ(print_s(packed(13), 13, -1), thirteen);  // any m <= 0 is packed
}

TEST(PrmatTest, FullStorage) {
    // 2 x 12, column by column, (i, j) = i + j / 100
    std::vector<double> a;
    // Fills 14 columns of 2 rows column by column; the m = 12 call uses the first 24 values, and
    // the expectation shows the surplus raises no error.
    for (int j = 1; j <= 14; ++j) {
        for (int i = 1; i <= 2; ++i) {
            a.push_back(i + j / 100.0);
        }
    }
    const std::string title = "\n MATRIX PRINTED:  heavy atom (+OH) RMSD for all pairs\n";
    // Full storage ends with an extra line holding a single blank, which the packed output lacks.
    EXPECT_EQ(print_s(a, 2, 12), title + c_header12 + row12(1, 12) + row12(2, 12) + " \n");
    EXPECT_EQ(print_s(a, 2, 14), title + c_header12 + row12(1, 12) + row12(2, 12) +
                                     "\n"
                                     "      13    14\n"
                                     " \n"
                                     "    1  1.13  1.14\n"
                                     "    2  2.13  2.14\n"
                                     " \n");
}

TEST(PrmatTest, OverflowFillsTheField) {
    // Values are printed six wide: -99.99 fits exactly, while 1000.00 and -100.00 need seven
    // characters, so the field is filled with six asterisks with no gap after the label.
    EXPECT_EQ(print_s({1000.0, -99.99, -100.0}, 2, 0),
              "\n MATRIX PRINTED:  heavy atom (+OH) RMSD for all pairs\n"
              "\n"
              "       1     2\n"
              " \n"
              "    1******\n"
              "    2-99.99******\n");
    // Packed storage of order 2 needs 3 values, so 2 values throw.
    EXPECT_THROW(print_s({1.0, 2.0}, 2, 0), std::invalid_argument);
    // Full storage of 2 x 2 needs 4 values, so 3 values throw.
    EXPECT_THROW(print_s({1.0, 2.0, 3.0}, 2, 2), std::invalid_argument);
}

TEST(PrmatTest, SixColumnPrinters) {
    std::ostringstream s;
    const std::vector<double> a = {1.0, 0.5, -2.25};
    // The six-column printers give each entry ten characters with five decimals, e.g. -2.25 prints
    // as "  -2.25000".
    prmat(s, a, 2, 0, "x");
    EXPECT_EQ(s.str(),
              "\n MATRIX PRINTED:  x\n"
              "\n"
              "           1         2\n"
              " \n"
              "    1   1.00000\n"
              "    2   0.50000  -2.25000\n");
    // integers through single precision, full storage, 7 columns: a full
    // block of 6 with its empty line, then column 7 and the separators
    std::vector<int> ia(7);
    for (int k = 0; k < 7; ++k) {
        ia[k] = k + 1;
    }
    std::ostringstream si;
    // The ints are printed in the floating format; seven columns force a second block after the
    // full block of six.
    prmati(si, ia, 1, 7, "i");
    EXPECT_EQ(si.str(),
              "\n MATRIX PRINTED:  i\n"
              "\n"
              "           1         2         3         4         5         6\n"
              "\n"
              "    1   1.00000   2.00000   3.00000   4.00000   5.00000   6.00000\n"
              "\n"
              "           7\n"
              " \n"
              "    1   7.00000\n"
              " \n");
    std::ostringstream s4;
    const std::vector<float> f = {0.1f};
    // 0.1f prints as 0.10000, since five decimals hide the single-precision error.
    prmat4(s4, f, 1, 1, "f");
    EXPECT_EQ(s4.str(), "\n MATRIX PRINTED:  f\n\n           1\n \n    1   0.10000\n \n");
}

TEST(PrmatTest, EigenvaluePrinters) {
    std::vector<double> occ(7, 2.0);
    std::vector<double> eig = {-0.5, -0.25, 0.0, 0.125, 1.5, 10.0, 123.45678};
    std::ostringstream s;
    // Six eigenvalues per group: occupations with three decimals, eigenvalues with five, and the
    // seventh value starts a new group with its own "#" line.
    preig(s, occ, eig, 7);
    EXPECT_EQ(s.str(),
              "\n"
              "          eigenvalues\n"
              " #    :          1         2         3         4         5         6\n"
              " occ. :       2.000     2.000     2.000     2.000     2.000     2.000\n"
              " eps  :     -0.50000  -0.25000   0.00000   0.12500   1.50000  10.00000\n"
              " #    :          7\n"
              " occ. :       2.000\n"
              " eps  :    123.45678\n");
    std::ostringstream s0;
    // With n = 0 the heading and the three labels are still printed, each label followed by one
    // blank.
    preig(s0, {}, {}, 0);
    EXPECT_EQ(s0.str(), "\n          eigenvalues\n #    : \n occ. : \n eps  : \n");
    std::ostringstream s4;
    const std::vector<float> o4 = {1.0f};
    const std::vector<float> e4 = {0.1f};
    preig4(s4, o4, e4, 1);
    EXPECT_EQ(s4.str(),
              "\n          eigenvalues\n #    :          1\n occ. :       1.000\n eps  :      0.10000\n");

    std::ostringstream s2;
    // Both calls write to the same stream; two decimals turn 0.125 into 0.12 in the expected text,
    // and n = 0 still prints the range line "1-   0:".
    preig2(s2, eig, 7);
    preig2(s2, {}, 0);
    EXPECT_EQ(s2.str(),
              "freq.   1-   6:      -0.50    -0.25     0.00     0.12     1.50    10.00\n"
              "freq.   7-   7:     123.46\n"
              "freq.   1-   0:\n");
    std::ostringstream s3;
    // Only the first n = 2 values are printed, with three decimals, although eig holds seven.
    preig3(s3, eig, 2);
    EXPECT_EQ(s3.str(), "value   1-   2:    -0.500  -0.250\n");
}

}  // namespace
}  // namespace kevra
