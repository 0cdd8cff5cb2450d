// Tests of the D3 reference block: the record table, limit, copyc6 and the
// built-in per-element values.
#include <gtest/gtest.h>

#include <algorithm>  // for max, min
#include <array>      // for array
#include <set>        // for set
#include <tuple>      // for tuple

#include "dispref/dftd3.hpp"
#include "dispref/dftd3_data.hpp"

namespace kevra {
namespace {

// Every case is decoded in the first slot against every case in the second, so neither decoding
// may depend on the other. The expected values follow code = element + 100 * (ref - 1) above 100,
// so 482 gives element 82, reference 5; codes of 100 and below, 0 and negatives included, come
// back unchanged with reference 1.
TEST(Limit, DecodesBothCodesIndependently) {
    struct Case {
        int code;
        int element;
        int ref;
    };
    const Case cases[] = {{1, 1, 1},    {100, 100, 1}, {101, 1, 2}, {200, 100, 2},
                          {482, 82, 5}, {406, 6, 5},   {0, 0, 1},   {-7, -7, 1}};
    for (const Case& ci : cases) {
        for (const Case& cj : cases) {
            int i = ci.code;
            int j = cj.code;
            // Both start at -1 so a reference that limit leaves unwritten fails the check.
            int a = -1;
            int b = -1;
            limit(i, j, a, b);
            EXPECT_EQ(i, ci.element) << ci.code;
            EXPECT_EQ(a, ci.ref) << ci.code;
            EXPECT_EQ(j, cj.element) << cj.code;
            EXPECT_EQ(b, cj.ref) << cj.code;
        }
    }
}

TEST(C6Table, TellingRecordsAndLayout) {
    // record (1-based), C6, code 1, code 2, CN 1, CN 2
    const std::tuple<int, double, double, double, double, double> records[] = {
        {1, 3.0267, 1, 1, 0.9118, 0.9118},
        {2, 2.0835, 2, 1, 0, 0.9118},
        {3, 1.5583, 2, 2, 0, 0},
        {6, 1163.4454, 3, 3, 0, 0},
        {21, 49.113, 6, 6, 0, 0},
        {1540, 9330.7294, 55, 55, 0, 0},
        {4466, 4.7379, 101, 1, 0, 0.9118},
        {4560, 7.5916, 101, 101, 0, 0},
        {4950, 43.2452, 106, 106, 0.9868, 0.9868},
        {17206, 5.3717, 208, 1, 1.9887, 0.9118},
        {31131, 29.283, 406, 6, 3.9844, 0},
        {31375, 18.2067, 406, 406, 3.9844, 3.9844},
        {32385, 455.2854, 482, 482, 3.9098, 3.9098}};
    for (const auto& [n, c6, c1, c2, cn1, cn2] : records) {
        // Each record is five consecutive doubles (C6, two codes, two coordination numbers), so
        // record n starts at 5 * (n - 1); record 6 starts at index 25.
        const std::size_t k = 5 * static_cast<std::size_t>(n - 1);
        EXPECT_EQ(c6table(k), c6) << n;  // the double nearest to the decimal
        EXPECT_EQ(c6table(k + 1), c1) << n;
        EXPECT_EQ(c6table(k + 2), c2) << n;
        EXPECT_EQ(c6table(k + 3), cn1) << n;
        EXPECT_EQ(c6table(k + 4), cn2) << n;
    }

    // Lower triangle of the 254 x 254 reference matrix, rows by ascending code,
    // and one coordination number per reference.
    std::set<int> codes;
    // Indexed directly by code, so the largest code, 482, must fit; -1 marks a code not seen yet.
    std::array<double, 500> cn;
    cn.fill(-1.0);
    double c6min = 1e99;
    double c6max = 0.0;
    for (std::size_t n = 0; n < c_c6tableRecords; ++n) {
        const int c1 = static_cast<int>(c6table(5 * n + 1));
        const int c2 = static_cast<int>(c6table(5 * n + 2));
        // Each record names two references. The first sighting of a code fixes its coordination
        // number, and every later record naming that code must repeat it.
        for (const auto& [c, v] : {std::pair{c1, c6table(5 * n + 3)}, {c2, c6table(5 * n + 4)}}) {
            codes.insert(c);
            if (cn[c] < 0.0) cn[c] = v;
            ASSERT_EQ(cn[c], v) << "record " << n + 1;
        }
        c6min = std::min(c6min, c6table(5 * n));
        c6max = std::max(c6max, c6table(5 * n));
    }
    // 254 distinct codes, the same count as the per-element reference sum checked in
    // ReferenceCounts.
    ASSERT_EQ(codes.size(), 254u);
    const std::vector<int> order(codes.begin(), codes.end());
    for (std::size_t p = 0; p < order.size(); ++p) {
        // The row of the p-th code (0-based) begins at record p(p + 1) / 2 and pairs it with codes
        // 0..p. For p = 2 that is records 4 to 6 (1-based), ending with the pair 3, 3 listed
        // above. The whole table thus holds 254 * 255 / 2 = 32385 records, the last one checked
        // above.
        const std::size_t row = p * (p + 1) / 2;
        for (std::size_t q = 0; q <= p; ++q) {
            ASSERT_EQ(c6table(5 * (row + q) + 1), order[p]);
            ASSERT_EQ(c6table(5 * (row + q) + 2), order[q]);
        }
    }
    EXPECT_EQ(c6min, 1.5583);
    EXPECT_EQ(c6max, 9330.7294);
}

// One block is filled by copyc6 once for the whole suite and shared by its tests, which only read
// it.
class CopyC6 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        d3_ = new Dftd3;
        copyc6(*d3_);
    }
    static void TearDownTestSuite() { delete d3_; }
    // Component k of a reference pair: 1 is the C6, and 2 and 3 are the coordination numbers of
    // reference a of i and reference b of j, as the spot values show.
    static double c6(int i, int j, int a, int b, int k) {
        return d3_->c6ref[c6ref_index(i, j, a, b, k)];
    }
    static Dftd3* d3_;
};
Dftd3* CopyC6::d3_ = nullptr;

TEST_F(CopyC6, ReferenceCounts) {
    const std::array<int, 94> nref = {2, 1, 2, 3, 5, 5, 4, 3, 2, 1, 2, 3, 4, 5, 4, 3, 2, 1, 2,
                                      3, 3, 3, 3, 3, 3, 3, 4, 4, 2, 2, 4, 5, 4, 3, 2, 1, 2, 3,
                                      3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 4, 5, 4, 3, 2, 1, 2, 3, 3,
                                      1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3,
                                      3, 3, 2, 2, 4, 5, 4, 3, 2, 1, 2, 3, 2, 2, 2, 2, 2, 2};
    EXPECT_EQ(d3_->nref, nref);
    int total = 0;
    for (int n : d3_->nref) total += n;
    EXPECT_EQ(total, 254);
}

// Swapping (i, a) with (j, b) keeps the C6 and swaps the coordination numbers, and references
// beyond an element's count read -1 in all three components. The lithium rows show that
// substitution replaces only the C6: 1.5583 is record 3 (codes 2, 2), while 0.9865 stays lithium's
// own coordination number.
TEST_F(CopyC6, SpotValues) {
    // (i, j, a, b) and the three components
    const std::tuple<int, int, int, int, double, double, double> cases[] = {
        {1, 1, 1, 1, 3.0267, 0.9118, 0.9118},
        {1, 1, 1, 2, 4.7379, 0.9118, 0},
        {2, 1, 1, 2, 3.1287, 0, 0},
        {1, 2, 2, 1, 3.1287, 0, 0},
        {6, 6, 5, 5, 18.2067, 3.9844, 3.9844},
        {6, 6, 5, 1, 29.283, 3.9844, 0},
        {6, 6, 1, 5, 29.283, 0, 3.9844},
        {58, 58, 1, 1, 688.0353, 2.7991, 2.7991},
        {2, 2, 1, 2, -1, -1, -1},
        {3, 3, 3, 1, -1, -1, -1},
        {3, 3, 1, 2, 1.5583, 0, 0.9865},
        {3, 4, 2, 3, 1.5583, 0.9865, 1.9697},
        {3, 1, 2, 2, 3.1287, 0.9865, 0}};
    for (const auto& [i, j, a, b, v1, v2, v3] : cases) {
        EXPECT_EQ(c6(i, j, a, b, 1), v1) << i << " " << j << " " << a << " " << b;
        EXPECT_EQ(c6(i, j, a, b, 2), v2) << i << " " << j << " " << a << " " << b;
        EXPECT_EQ(c6(i, j, a, b, 3), v3) << i << " " << j << " " << a << " " << b;
    }
    // Component 1 only: substituted metals carry the noble gas values.
    const std::tuple<int, int, int, int, double> c6only[] = {
        {3, 3, 1, 1, 1.5583},     {3, 3, 2, 2, 1.5583},     {3, 1, 1, 1, 2.0835},
        {3, 11, 2, 1, 3.1025},    {11, 3, 1, 1, 3.1025},    {4, 6, 3, 5, 5.2567},
        {12, 6, 1, 1, 15.674},    {55, 55, 1, 1, 290.2223}, {87, 88, 1, 1, 412.8275},
        {59, 59, 1, 1, 4342.2386}};
    for (const auto& [i, j, a, b, v] : c6only) {
        EXPECT_EQ(c6(i, j, a, b, 1), v) << i << " " << j << " " << a << " " << b;
    }
}

TEST_F(CopyC6, InvariantsAndSubstitution) {
    const std::set<int> subst = {3, 4, 11, 12, 19, 20, 37, 38, 55, 56, 87, 88};
    // Maps each substituted metal to its noble gas. Odd numbers step back by one and even numbers
    // by two, so 3 and 4 give 2, 55 and 56 give 54, and 87 and 88 give 86; other elements map to
    // themselves.
    const auto gas = [&](int s) { return subst.count(s) ? (s % 2 == 1 ? s - 1 : s - 2) : s; };
    const auto& nref = d3_->nref;

    // The C6 of every reference pair as the records give it, both orders.
    std::vector<double> rec(94 * 94 * 25, -2.0);
    // Flat index with a and b ranging 1..5 over the 94 * 94 * 25 entries; pairs that no record
    // names keep -2.
    const auto ri = [](int i, int j, int a, int b) {
        return (i - 1) + 94 * (j - 1) + 94 * 94 * (a - 1) + 94 * 94 * 5 * (b - 1);
    };
    for (std::size_t n = 0; n < c_c6tableRecords; ++n) {
        int ci = static_cast<int>(c6table(5 * n + 1));
        int cj = static_cast<int>(c6table(5 * n + 2));
        int ra = 0;
        int rb = 0;
        limit(ci, cj, ra, rb);
        rec[ri(ci, cj, ra, rb)] = c6table(5 * n);
        rec[ri(cj, ci, rb, ra)] = c6table(5 * n);
    }

    int changed = 0;
    int inrange = 0;
    for (int i = 1; i <= 94; ++i) {
        for (int j = 1; j <= 94; ++j) {
            for (int a = 1; a <= 5; ++a) {
                for (int b = 1; b <= 5; ++b) {
                    const bool in = a <= nref[i - 1] && b <= nref[j - 1];
                    if (!in) {
                        for (int k = 1; k <= 3; ++k) ASSERT_EQ(c6(i, j, a, b, k), -1.0);
                        continue;
                    }
                    ++inrange;
                    const double v = c6(i, j, a, b, 1);
                    ASSERT_GT(v, 0.0);
                    ASSERT_EQ(v, c6(j, i, b, a, 1));
                    ASSERT_EQ(c6(i, j, a, b, 2), c6(j, i, b, a, 3));
                    // The coordination number of (i, a) must not depend on the partner, so it is
                    // compared with the entry against hydrogen reference 1, which exists since
                    // hydrogen has two references.
                    ASSERT_EQ(c6(i, j, a, b, 2), c6(i, 1, a, 1, 2));
                    ASSERT_EQ(c6(i, j, a, b, 3), c6(1, j, 1, b, 3));
                    const int gi = gas(i);
                    const int gj = gas(j);
                    // Every reference of a substituted element takes reference 1 of its noble gas.
                    // Beryllium reference 3 against carbon reference 5 reads the record pairing
                    // codes 406 and 2, giving 5.2567 as in the spot values.
                    const double want = rec[ri(gi, gj, gi == i ? a : 1, gj == j ? b : 1)];
                    ASSERT_EQ(v, want) << i << " " << j << " " << a << " " << b;
                    if (v != rec[ri(i, j, a, b)]) ++changed;
                }
            }
        }
    }
    // A pair is in range exactly when both references exist, so the count is the product of the
    // two reference sums, 254 * 254 = 64516.
    EXPECT_EQ(inrange, 254 * 254);
    EXPECT_EQ(changed, 14340);
    // Starting from the filled block rather than a fresh one shows that the result does not depend
    // on what the block held before.
    Dftd3 again = *d3_;
    copyc6(again);  // a second call resets everything it writes
    EXPECT_EQ(again.c6ref, d3_->c6ref);
    EXPECT_EQ(again.nref, d3_->nref);
}

TEST(Dftd3Block, BuiltInValuesAreWidenedSingles) {
    const Dftd3 d3;
    EXPECT_EQ(d3.rdmul, 0.44999998807907104);
    EXPECT_EQ(d3.c8scal, 2.700000047683716);
    EXPECT_EQ(d3.rdadd, 4.0);
    EXPECT_EQ(d3.rcovcn[0], double(0.80628306f));
    EXPECT_EQ(d3.rcovcn[93], double(3.9054337f));
    EXPECT_EQ(d3.c8fac[5], double(3.1049283f));
    EXPECT_EQ(d3.c8fac[86], double(11.791561f));
    // A default block holds no reference counts; copyc6 sets them (2 for hydrogen in
    // ReferenceCounts).
    EXPECT_EQ(d3.nref[0], 0);
    // 94 * 94 element pairs times 5 * 5 reference pairs times 3 components gives 662700.
    EXPECT_EQ(d3.c6ref.size(), 662700u);
}

}  // namespace
}  // namespace kevra
