// Tests of the non-bonded element tables, the element-pair radii, the
// coordination numbers and the pair C6 coefficients.
#include <gtest/gtest.h>

#include <algorithm>  // for min_element, max_element
#include <cmath>      // for sqrt
#include <numeric>    // for accumulate
#include <tuple>      // for tuple
#include <vector>     // for vector

#include "common/error.hpp"
#include "common/fpmode.hpp"
#include "dispref/dftd3.hpp"
#include "ffenergy/hbpara.hpp"
#include "ffsetup/c6pairs.hpp"
#include "ffsetup/nonbonded_tables.hpp"
#include "testasserts.hpp"

namespace kevra {
namespace {

// Ten significant digits are what the reference values carry.
constexpr double c_tol10 = 5e-10;

// The steps must run in this order. set_ftz_daz comes first, so the floating-point mode it sets
// covers all the table arithmetic. Then copyc6 fills d3 before setnonb receives it together with
// tab and scr. The tests read rdamp and c8fac from d3 afterwards.
struct Tables {
    Tables() {
        set_ftz_daz();
        copyc6(d3);
        setnonb(tab, d3, scr);
    }
    Dftd3 d3;
    ElementTables tab;
    Screening scr;
};

// Built once on first use and shared read-only by every test.
const Tables& tables() {
    static const Tables t;
    return t;
}

TEST(Setr0, CheckValuesAndStatistics) {
    // Every slot starts at -1, so a slot that setr0 left unwritten would turn up as the minimum
    // checked below.
    std::vector<double> r0(94 * 94, -1.0);
    setr0(94, r0);
    const std::tuple<int, int, double> check[] = {
        {1, 1, 4.1239491107},   {2, 1, 3.5048746601},  {2, 2, 3.2781075372},
        {6, 1, 4.6283166343},   {6, 6, 5.4996694612},  {7, 1, 4.4724142795},
        {7, 7, 4.9558061939},   {8, 1, 4.1135554702},  {8, 6, 4.8560287770},
        {8, 8, 4.6897327817},   {17, 1, 4.6783943467}, {17, 17, 5.8668430928},
        {56, 56, 9.7914256978}, {94, 1, 5.4354189303}, {94, 94, 8.3792341172}};
    for (const auto& [i, j, v] : check) {
        // The second check shows that the slot of i-j and the slot of j-i hold the same value.
        EXPECT_NEAR(r0[epair(i, j)], v, 6e-11) << i << "-" << j;
        EXPECT_EQ(r0[epair(i, j)], r0[epair(j, i)]);
    }
    // The stored single precision value divided by the double constant.
    EXPECT_EQ(r0[epair(1, 1)], 2.182300090789795 / 0.52917726);
    EXPECT_EQ(*std::min_element(r0.begin(), r0.end()), r0[epair(2, 2)]);
    EXPECT_EQ(*std::max_element(r0.begin(), r0.end()), r0[epair(56, 56)]);
    double diag = 0.0;
    for (int i = 1; i <= 94; ++i) diag += r0[epair(i, i)];
    // The sums run over all 94 * 94 = 8836 slots, both triangles and the diagonal.
    EXPECT_NEAR(std::accumulate(r0.begin(), r0.end(), 0.0), 61339.7966, 5e-5);
    EXPECT_NEAR(diag, 676.8694, 5e-5);
}

// setr0(n) fills the first n * n slots from the first n elements. With n = 2 the slots hold 1-1,
// the 1-2 value twice, and 2-2, each as in the full table. With n = 1 only slot 0 is written, and
// n = 0 leaves it as it was. A dimension of 95 exceeds the table and throws.
TEST(Setr0, SmallDimensionsUseTheFirstEntries) {
    std::vector<double> r0(4, -1.0);
    setr0(2, r0);
    EXPECT_NEAR(r0[0], 4.1239491107, 6e-11);
    EXPECT_NEAR(r0[1], 3.5048746601, 6e-11);
    EXPECT_EQ(r0[1], r0[2]);
    EXPECT_NEAR(r0[3], 3.2781075372, 6e-11);
    std::fill(r0.begin(), r0.end(), -1.0);
    setr0(1, r0);
    EXPECT_EQ(r0[0], 2.182300090789795 / 0.52917726);
    EXPECT_EQ(r0[1], -1.0);
    setr0(0, r0);
    EXPECT_EQ(r0[0], 2.182300090789795 / 0.52917726);
    std::vector<double> big(95 * 95);
    EXPECT_THROW(setr0(95, big), std::invalid_argument);
}

TEST(Setnonb, ElementScalesAndValenceNumbers) {
    const ElementTables& tab = tables().tab;
    const std::tuple<int, double, double> scales[] = {{7, 0.800000011920929, 0},
                                                      {8, 0.30000001192092896, 0},
                                                      {9, 0.10000000149011612, 0},
                                                      {15, 2.0, 0},
                                                      {16, 2.0, 0},
                                                      {17, 2.0, 0.30000001192092896},
                                                      {34, 2.0, 0},
                                                      {35, 2.0, 0.6000000238418579},
                                                      {53, 0, 0.800000011920929},
                                                      {85, 0, 1.0},
                                                      {1, 0, 0},
                                                      {6, 0, 0}};
    for (const auto& [z, hb, xb] : scales) {
        // The expected values are single-precision constants widened to double, for example
        // 0.800000011920929 for 0.8f.
        EXPECT_EQ(tab.hbscale[z - 1], hb) << z;
        EXPECT_EQ(tab.xbscale[z - 1], xb) << z;
    }
    int nonzero = 0;
    // The list has eight nonzero hbscale entries (7, 8, 9, 15, 16, 17, 34, 35) and four nonzero
    // xbscale entries (17, 35, 53, 85). A total of 12 therefore proves that every other entry is
    // 0.
    for (int z = 0; z < 94; ++z) nonzero += (tab.hbscale[z] != 0.0) + (tab.xbscale[z] != 0.0);
    EXPECT_EQ(nonzero, 12);

    const std::tuple<int, double> zval[] = {{1, 2.3499999046325684},
                                            {2, 4.699999809265137},
                                            {3, 1.7000000476837158},
                                            {4, 5.5},
                                            {6, 3.799999952316284},
                                            {11, 2.5},
                                            {13, 2.25},
                                            {20, 2.799999952316284},
                                            {38, 2.5999999046325684},
                                            {29, 11 * double(0.65f)},
                                            {56, 2.4000000953674316},
                                            {57, 4 * double(0.6f)},
                                            {81, 1.8000000715255737},
                                            {86, 8 * double(0.6f)},
                                            {87, 3.0},
                                            {88, 2.4000000953674316},
                                            {89, 0.0},
                                            {94, 0.0}};
    // Entries such as 11 * double(0.65f) for element 29 must equal that product evaluated in
    // double, bit for bit.
    for (const auto& [z, v] : zval) {
        EXPECT_EQ(tab.zval[z - 1], v) << z;
    }
}

TEST(Setnonb, WorkedPairValues) {
    const Tables& t = tables();
    // pair, c8c6, rdamp, reppref, R0, repexp (ten digits)
    const std::tuple<int, int, double, double, double, double, double> pairs[] = {
        {1, 1, 32.63854610, 5.564573675, 5.522499552, 4.123949111, 1.970216709},
        {6, 1, 50.48466574, 5.945854481, 8.929999526, 4.628316634, 1.657102416},
        {6, 6, 78.08869508, 6.420052007, 14.43999964, 5.499669461, 1.279319623}};
    std::vector<double> r0(94 * 94);
    setr0(94, r0);
    // Each value is first matched to ten significant digits, then to its formula evaluated in a
    // fixed order.
    for (const auto& [a, b, c8c6, rdamp, reppref, rr, repexp] : pairs) {
        const std::size_t ab = epair(a, b);
        EXPECT_NEAR_REL(c8c6, t.tab.c8c6[ab], c_tol10);
        EXPECT_NEAR_REL(rdamp, t.d3.rdamp[ab], c_tol10);
        EXPECT_NEAR_REL(reppref, t.tab.reppref[ab], c_tol10);
        EXPECT_NEAR_REL(rr, r0[ab], c_tol10);
        EXPECT_NEAR_REL(repexp, t.tab.repexp[ab], c_tol10);
        // The prescribed operation order, bit for bit.
        const double fa = double(t.d3.c8fac[a - 1]);
        const double fb = double(t.d3.c8fac[b - 1]);
        EXPECT_EQ(t.tab.c8c6[ab], ((3.0 * double(2.7f)) * fb) * fa);
        EXPECT_EQ(t.d3.rdamp[ab], double(0.45f) * std::sqrt((3.0 * fb) * fa) + 4.0);
        const double s = 1.0 / std::sqrt(r0[ab]);
        // repexp is 16.5 / r0^1.5, built as s cubed with s = 1 / sqrt(r0). For H-H, r0 = 4.1239
        // gives r0^1.5 ≈ 8.3746 and 16.5 / 8.3746 ≈ 1.9702, the expected value.
        EXPECT_EQ(t.tab.repexp[ab], (16.5 * s) * (s * s));
    }
}

TEST(Setnonb, PairTablesSymmetricAndInRange) {
    const Tables& t = tables();
    int zero_reppref = 0;
    for (int a = 1; a <= 94; ++a) {
        for (int b = 1; b <= 94; ++b) {
            for (const std::vector<double>* m :
                 {&t.tab.c8c6, &t.tab.reppref, &t.tab.repexp, &t.d3.rdamp}) {
                ASSERT_EQ((*m)[epair(a, b)], (*m)[epair(b, a)]) << a << " " << b;
            }
            ASSERT_GT(t.tab.repexp[epair(a, b)], 0.0);
            zero_reppref += t.tab.reppref[epair(a, b)] == 0.0;
        }
    }
    // If elements 89 to 94 all have zero reppref, then 94*94 - 88*88 = 1092 pairs involve at least
    // one of them.
    EXPECT_EQ(zero_reppref, 1092);  // pairs with one of Ac..Pu
    const auto range = [](const std::vector<double>& m) {
        return std::pair{*std::min_element(m.begin(), m.end()),
                         *std::max_element(m.begin(), m.end())};
    };
    EXPECT_EQ(range(t.tab.c8c6).first, t.tab.c8c6[epair(2, 2)]);
    EXPECT_EQ(range(t.tab.c8c6).second, t.tab.c8c6[epair(87, 87)]);
    EXPECT_NEAR(t.tab.c8c6[epair(87, 87)], 1126.2, 0.05);
    EXPECT_NEAR(t.d3.rdamp[epair(2, 2)], 5.221, 5e-4);
    EXPECT_NEAR(t.d3.rdamp[epair(87, 87)], 13.19, 5e-3);
    // repexp falls as r0 grows, so it is largest at 2-2 and smallest at 56-56, the r0 extremes
    // found in Setr0.
    EXPECT_EQ(range(t.tab.repexp).second, t.tab.repexp[epair(2, 2)]);
    EXPECT_EQ(range(t.tab.repexp).first, t.tab.repexp[epair(56, 56)]);
    EXPECT_NEAR(t.tab.repexp[epair(2, 2)], 2.780, 5e-4);
    EXPECT_NEAR(t.tab.repexp[epair(56, 56)], 0.5385, 5e-5);

    // There is one entry per screening class; the solvent reader accepts classes 1 to 6.
    const std::array<double, 6> rd = {0, 0, 0.5, 0.5, 1, 1};
    const std::array<double, 6> es = {0, 0, 0.8500000238418579, 1, 1, 0};
    EXPECT_EQ(t.scr.screenrd, rd);
    EXPECT_EQ(t.scr.screenes, es);
}

TEST(Hbpara, ChargeFactor) {
    // The cases fit exp(-a*q) / (b + exp(-a*q)). q = 0 gives 1/(b+1), that is 1/6 and 1/2, and a*q
    // = -3 gives e^3 / (5 + e^3). The factor tends to 1 as -a*q grows and to 0 as it falls.
    EXPECT_EQ(hbpara(10.0, 5.0, 0.0), 1.0 / 6.0);
    EXPECT_EQ(hbpara(-6.5, 1.0, 0.0), 0.5);
    EXPECT_EQ(hbpara(10.0, 5.0, -0.3), std::exp(3.0) / (5.0 + std::exp(3.0)));
    EXPECT_GT(hbpara(10.0, 5.0, -2.0), 0.999);  // a negative partner approaches 1
    EXPECT_GT(hbpara(-6.5, 1.0, 2.0), 0.999);   // so does a positive halogen
    EXPECT_LT(hbpara(10.0, 5.0, 2.0), 1e-9);
}

TEST(Ncoord, PairContributions) {
    const Tables& t = tables();
    const auto& rc = t.d3.rcovcn;
    struct Case {
        std::vector<int> at;
        std::vector<double> xyz;
        std::vector<double> cn;  // expected
        double tol;
    };
    const double rch = rc[5] + rc[0];  // C-H at the sum of the radii: 0.5 each
    // H-H at 1.4 gives 0.91903647085, the coordination number used again in the getc6 cases.
    // Coincident atoms count fully, at 1.0 each.
    const Case cases[] = {
        {{6}, {0, 0, 0}, {0.0}, 0.0},
        {{1, 1}, {0, 0, 0, 0, 0, 1.4}, {0.91903647085, 0.91903647085}, 1e-10},
        {{6, 1}, {0, 0, 0, rch, 0, 0}, {0.5, 0.5}, 0.0},
        {{8, 8}, {1, 2, 3, 1, 2, 3}, {1.0, 1.0}, 0.0},                  // same position
        {{1, 1}, {0, 0, 0, 0, 0, std::sqrt(5001.0)}, {0.0, 0.0}, 0.0},  // beyond the cut-off
    };
    for (const Case& c : cases) {
        const int nat = static_cast<int>(c.at.size());
        // Filling with -1 shows that every entry is overwritten; a lone atom gets 0.
        std::vector<double> cn(c.at.size(), -1.0);
        ncoord(nat, rc, c.at, c.xyz, cn, c_cnCutoff2);
        for (int i = 0; i < nat; ++i) {
            EXPECT_NEAR(cn[i], c.cn[i], c.tol) << "atom " << i << " of " << nat;
        }
    }
    // r^2 equal to the cut-off counts.
    std::vector<double> cn(2);
    ncoord(2, rc, std::vector<int>{1, 1}, std::vector<double>{0, 0, 0, 0, 0, 2}, cn, 4.0);
    EXPECT_GT(cn[0], 0.0);
    // The same pair at r^2 = 4 is excluded once the cut-off drops to 3.999.
    ncoord(2, rc, std::vector<int>{1, 1}, std::vector<double>{0, 0, 0, 0, 0, 2}, cn, 3.999);
    EXPECT_EQ(cn[0], 0.0);
}

TEST(Getc6, ReferenceInterpolation) {
    const Dftd3& d3 = tables().d3;
    // elements, coordination numbers, C6 (ten digits, or exact where a reference is taken)
    const std::tuple<int, int, double, double, double, double> cases[] = {
        {1, 1, 0.91903647085, 0.91903647085, 3.1408151211, c_tol10},
        {6, 6, 3.0, 3.0, 25.671853603, c_tol10},
        {6, 1, 4.0, 1.0, 7.4659639376, c_tol10},
        {1, 6, 1.0, 4.0, 7.4659639376, c_tol10},
        {6, 6, 20.0, 20.0, 18.2067, 0.0},  // all weights vanish: the nearest reference pair
        {6, 6, 40.0, 40.0, -1e99, 0.0},    // every d beyond 1000
        {58, 58, 0.0, 0.0, 688.0353, 0.0},
        {58, 58, 10.0, 10.0, 688.0353, 0.0},
    };
    // The columns are elements, coordination numbers, expected C6 and relative tolerance, where 0
    // demands the exact value. Swapping both elements and both coordination numbers gives the same
    // C6. Element 58 gives the same value at coordination numbers 0 and 10.
    for (const auto& [ei, ej, ci, cj, c6, tol] : cases) {
        EXPECT_NEAR_REL(c6, getc6(d3, ei, ej, ci, cj), tol) << ei << " " << ej;
    }
}

TEST(Getc6, MoleculeTableAndCheck) {
    const Dftd3& d3 = tables().d3;
    const std::vector<int> at = {6, 1, 1};
    const std::vector<double> cn = {2.0, 0.9, 1.1};
    // c6xy is a 3 by 3 table indexed i + 3*j. It must be symmetric, with each diagonal entry equal
    // to getc6 of the atom with itself.
    const std::vector<double> c6xy = c6xy_table(d3, 3, at, cn);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c6xy[i + 3 * i], getc6(d3, at[i], at[i], cn[i], cn[i]));
        for (int j = 0; j < 3; ++j) EXPECT_EQ(c6xy[i + 3 * j], c6xy[j + 3 * i]);
    }
    EXPECT_NO_THROW(check_c6xy(3, at, c6xy));

    // Coordination numbers of 40 repeat the far-off getc6 case above, and check_c6xy must reject
    // the resulting table.
    const std::vector<double> far = {40.0, 40.0};
    const std::vector<int> cc = {6, 6};
    try {
        check_c6xy(2, cc, c6xy_table(d3, 2, cc, far));
        FAIL() << "expected UsageError";
    } catch (const UsageError& e) {
        EXPECT_STREQ(e.what(),
                     "no dispersion coefficient for atoms 1 and 1 (elements 6 and 6): their "
                     "coordination numbers lie too far from every reference");
    }
    // Given the file and the lines of the atom entries, the message names them.
    try {
        // Given a file name and one line per atom, the error becomes an InputError prefixed by the
        // file and the first atom's line. Atoms are numbered from 1.
        check_c6xy(2, cc, c6xy_table(d3, 2, cc, far), "solvent", std::vector<long>{3, 4});
        FAIL() << "expected InputError";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(),
                     "solvent, line 3: no dispersion coefficient for atoms 1 and 1 (elements 6 and 6): "
                     "their coordination numbers lie too far from every reference (atom 1 stands on "
                     "line 3)");
    }
}

}  // namespace
}  // namespace kevra
