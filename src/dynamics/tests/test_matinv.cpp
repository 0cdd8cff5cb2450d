// Gauss-Jordan inverse: results, determinants, pivot choice and the
// half-finished state after a too-small pivot, bit for bit where the
// elimination is exact.
#include <cmath>   // for signbit
#include <string>  // for string
#include <vector>  // for vector

#include "dynamics/matinv.hpp"
#include "testasserts.hpp"

namespace kevra {
namespace {

struct Case {
    std::string name;
    int n;
    std::vector<double> rows;      ///< row by row, n x n
    double det;
    std::vector<double> expected;  ///< row by row, n x n, compared exactly (signs of zeros too)
};

std::vector<double> to_columns(const std::vector<double>& rows, int n) {
    std::vector<double> a(rows.size());
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            a[i + j * n] = rows[i * n + j];
        }
    }
    return a;
}

TEST(Dmatinv, ExactCases) {
    const double third = -1.0 / 3.0;
    const std::vector<Case> cases = {
        {"scalar", 1, {4.0}, 4.0, {0.25}},
        {"scalar at threshold", 1, {-1e-12}, -1e-12, {-1e12}},
        {"scalar below threshold", 1, {1e-13}, 0.0, {1e-13}},
        {"swap matrix", 2, {0.0, 1.0, 1.0, 0.0}, -1.0, {-0.0, 1.0, 1.0, -0.0}},
        {"singular", 2, {1.0, 2.0, 2.0, 4.0}, 0.0, {0.25, 0.5, -0.5, 0.0}},
        {"regular but tiny pivot", 2, {1e-13, 0.0, 0.0, 1.0}, 0.0, {1.0, 0.0, -0.0, 1e-13}},
        {"all zero", 2, {0.0, 0.0, 0.0, 0.0}, 0.0, {0.0, 0.0, 0.0, 0.0}},
        // The -3 at (1,2) wins the tie with the 3 at (2,1): the unfinished
        // state shows -1/3 at (1,1), the other choice would leave +1/3.
        {"tie, first in row order", 3, {0, -3, 0, 3, 0, 0, 0, 0, 0}, 0.0,
         {third, 0.0, 0.0, -0.0, third, 0.0, 0.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> a = to_columns(c.rows, c.n);
        double det = -7.0;
        dmatinv(a.data(), c.n, c.n, det);
        EXPECT_EQ(c.det, det);
        const std::vector<double> want = to_columns(c.expected, c.n);
        for (std::size_t k = 0; k < a.size(); ++k) {
            EXPECT_EQ(want[k], a[k]) << "element " << k;
            EXPECT_EQ(std::signbit(want[k]), std::signbit(a[k])) << "sign of element " << k;
        }
    }
}

TEST(Dmatinv, RegularMatricesInvert) {
    // Rows (2,1),(1,2) and the tie matrix of the pivot search.
    const std::vector<std::pair<int, std::vector<double>>> mats = {
        {2, {2.0, 1.0, 1.0, 2.0}},
        {3, {1.0, -3.0, 0.5, 3.0, 1.0, 0.25, 0.5, 0.25, 2.0}},
    };
    const std::vector<double> dets = {3.0, 1.0 * (1.0 * 2.0 - 0.25 * 0.25) + 3.0 * (3.0 * 2.0 - 0.25 * 0.5) +
                                               0.5 * (3.0 * 0.25 - 1.0 * 0.5)};
    for (std::size_t m = 0; m < mats.size(); ++m) {
        const int n = mats[m].first;
        const std::vector<double> a0 = to_columns(mats[m].second, n);
        std::vector<double> a = a0;
        double det = 0.0;
        dmatinv(a.data(), n, n, det);
        // A few rounding errors of an O(1) elimination.
        EXPECT_NEAR_REL(dets[m], det, 1e-14);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                double s = 0.0;
                for (int k = 0; k < n; ++k) {
                    s += a0[i + k * n] * a[k + j * n];
                }
                EXPECT_NEAR(i == j ? 1.0 : 0.0, s, 1e-14) << i << "," << j;
            }
        }
    }
    std::vector<double> a = {2.0, 1.0, 1.0, 2.0};
    double det = 0.0;
    dmatinv(a.data(), 2, 2, det);
    EXPECT_NEAR_REL(2.0 / 3.0, a[0], 1e-15);
    EXPECT_NEAR_REL(-1.0 / 3.0, a[1], 1e-15);
}

TEST(Dmatinv, OrderZeroAndLeadingDimension) {
    std::vector<double> a = {5.0};
    double det = 0.0;
    dmatinv(a.data(), 1, 0, det);
    EXPECT_EQ(1.0, det);
    EXPECT_EQ(5.0, a[0]);

    // lda 3, n 2: the third element of each column is left alone.
    std::vector<double> b = {2.0, 1.0, 99.0, 1.0, 2.0, -99.0};
    dmatinv(b.data(), 3, 2, det);
    EXPECT_EQ(99.0, b[2]);
    EXPECT_EQ(-99.0, b[5]);
    EXPECT_NEAR_REL(2.0 / 3.0, b[0], 1e-15);
    EXPECT_NEAR_REL(2.0 / 3.0, b[4], 1e-15);
}

TEST(Dmatinv, DeterminantBound) {
    for (int n : {3, 4}) {
        std::vector<double> a(n * n, 0.0);
        for (int k = 0; k < n; ++k) {
            a[k + k * n] = 1e10;
        }
        double det = 0.0;
        dmatinv(a.data(), n, n, det);
        // n = 4: the running 1e30 is cut to 1e25 before the last pivot.
        const double want = n == 3 ? 1e10 * 1e10 * 1e10 : 1e25 * 1e10;
        EXPECT_EQ(want, det) << "n = " << n;
        EXPECT_EQ(1e-10, a[0]);
    }
}

TEST(Smatinv, MatchesDoubleOnExactCases) {
    std::vector<float> a = {0.0f, 1.0f, 1.0f, 0.0f};
    double det = 0.0;
    smatinv(a.data(), 2, 2, det);
    EXPECT_EQ(-1.0, det);
    EXPECT_TRUE(std::signbit(a[0]));
    EXPECT_EQ(1.0f, a[1]);

    // The float nearest 1e-12 lies below the double threshold.
    std::vector<float> tiny = {1e-12f};
    smatinv(tiny.data(), 1, 1, det);
    EXPECT_EQ(0.0, det);

    std::vector<float> b = {2.0f, 1.0f, 1.0f, 2.0f};
    smatinv(b.data(), 2, 2, det);
    EXPECT_NEAR_REL(3.0, det, 1e-7);
    EXPECT_EQ(static_cast<float>(2.0 / 3.0), b[0]);
}

}  // namespace
}  // namespace kevra
