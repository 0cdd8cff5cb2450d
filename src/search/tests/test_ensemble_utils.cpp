// Moment comparison, energy sort and Boltzmann populations of the structure set.
#include "search/ensemble_utils.hpp"

#include <cmath>   // for exp, log
#include <vector>  // for vector

#include "testasserts.hpp"

namespace kevra {
namespace {

TEST(Equalrot, RelativeToleranceTable) {
    struct Case {
        std::vector<double> a, b;
        double thr;
        bool expected;
    };
    const Case cases[] = {
        {{100, 200, 250}, {101, 202, 252}, 0.05, true},
        {{100, 200, 250}, {101, 202, 252}, 0.02, true},
        {{100, 200, 250}, {101, 202, 252}, 0.005, false},  // q ~ 0.0089
        {{-1, -1, -1}, {-1, -1, -1}, 0.05, true},          // two failed structures
        {{-1, -1, -1}, {100, 200, 250}, 0.05, false},      // q close to 2
        {{0, 0, 0}, {0, 0, 0}, 0.05, false},               // NaN
        {{3, 4, 0}, {3, 4, 0}, 1e-300, true},              // itself, any positive thr
        // q = 10 / 15 exactly at the threshold fails the strict test
        {{3, 4, 0}, {6, 8, 0}, 10.0 / 15.0, false},
        {{3, 4, 0}, {6, 8, 0}, std::nextafter(10.0 / 15.0, 1.0), true},
    };
    for (const Case& c : cases) {
        std::vector<double> rot(9, 7.0);  // slot 0 is a filler
        for (int k = 0; k < 3; ++k) {
            rot[3 + k] = c.a[k];
            rot[6 + k] = c.b[k];
        }
        EXPECT_EQ(equalrot(1, 2, c.thr, rot), c.expected)
            << c.a[0] << "," << c.a[1] << "," << c.a[2] << " vs " << c.b[0] << " thr " << c.thr;
        EXPECT_EQ(equalrot(2, 1, c.thr, rot), c.expected);
    }
}

// Each structure block is one atom whose x names it; slot 0 and the slot
// behind n are guards that must not move.
TEST(Xyzsort, TiesBringTheLastMinimumForward) {
    struct Case {
        std::vector<double> e;              // e[1..n]
        std::vector<double> expected_e;     // after the sort
        std::vector<double> expected_name;  // block names after the sort
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{5}, {5}, {1}},
        {{0, 0}, {0, 0}, {2, 1}},
        {{1, 0, 0}, {0, 0, 1}, {3, 2, 1}},
        {{2, 1}, {1, 2}, {2, 1}},
        {{3, -1, 2, -1}, {-1, -1, 2, 3}, {4, 2, 3, 1}},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.e.size());
        std::vector<double> e(n + 2, -99.0);
        std::vector<double> xyz(3 * (n + 2), -7.0);
        for (int k = 1; k <= n; ++k) {
            e[k] = c.e[k - 1];
            xyz[3 * k] = k;
            xyz[3 * k + 1] = 10 * k;
            xyz[3 * k + 2] = 100 * k;
        }
        xyzsort(1, n, e, xyz);
        for (int k = 1; k <= n; ++k) {
            EXPECT_EQ(e[k], c.expected_e[k - 1]) << "n " << n << " slot " << k;
            const double name = c.expected_name[k - 1];
            EXPECT_EQ(xyz[3 * k], name);
            EXPECT_EQ(xyz[3 * k + 1], 10 * name);
            EXPECT_EQ(xyz[3 * k + 2], 100 * name);
        }
        for (int guard : {0, n + 1}) {
            EXPECT_EQ(e[guard], -99.0);
            EXPECT_EQ(xyz[3 * guard], -7.0);
        }
    }
}

TEST(Boltz, PopulationsTable) {
    const double tboltz = double(298.15f);
    const double rt = 0.5924883386115803;  // 8.31451f * tboltz / 4184
    const double p1 = 1.0 / (1.0 + std::exp(-1.0));
    struct Case {
        std::vector<double> e, p;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
        {{0, rt}, {p1, 1 - p1}},
        {{-1, 0}, {1 / (1 + std::exp(-1 / rt)), 1 - 1 / (1 + std::exp(-1 / rt))}},
        {{0, 1}, {1 / (1 + std::exp(-1 / rt)), 1 - 1 / (1 + std::exp(-1 / rt))}},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.e.size());
        std::vector<double> e(n + 2, 0.0), p(n + 2, -5.0);
        for (int k = 1; k <= n; ++k) {
            e[k] = c.e[k - 1];
        }
        boltz(n, tboltz, e, p);
        for (int k = 1; k <= n; ++k) {
            // The constant rt above is given to 16 digits.
            EXPECT_NEAR_REL(c.p[k - 1], p[k], 1e-14) << "slot " << k;
        }
        EXPECT_EQ(p[0], -5.0);
        EXPECT_EQ(p[n + 1], -5.0);
    }
    std::vector<double> p(2, -5.0);
    boltz(0, tboltz, std::vector<double>(2, 0.0), p);
    EXPECT_EQ(p[1], -5.0);
}

}  // namespace
}  // namespace kevra
