// Hydrogen- and halogen-bond terms: hand energies, threshold, cut-off, the
// energy-only formula and the numerical halogen-bond gradient.
#include "ffenergy/hbond.hpp"

#include <array>
#include <ostream>
#include <vector>

#include "ffmodel.hpp"
#include "testasserts.hpp"

namespace kevra {
namespace {

using test::Model;

using Three = std::array<double, 9>;  // A, B, X

// A, B and the bridging atom X are atoms 1, 2 and 3 of xyz, in that order. ca and cb are the
// strengths passed for the A and B sides.
struct HbCase {
    const char* name;
    Three xyz;
    double ca, cb;
};

const HbCase c_hb[] = {
    {"apex_a", {0, 0, 0, 5.2, 0.6, 0.3, 1.9, 0.1, -0.2}, 1.3, 0.7},
    {"apex_b", {0, 0, 0, 5.2, 0.6, 0.3, 3.4, 0.9, 0.5}, 1.3, 0.7},
    {"bent", {0.2, -0.1, 0.4, 4.1, 2.8, -0.6, 1.2, 1.5, 0.3}, 0.4, 2.2},
    {"long", {0, 0, 0, 9.5, 1.0, 0.0, 1.9, 0.3, 0.0}, 1.0, 1.0},
};

void PrintTo(const HbCase& c, std::ostream* os) { *os << c.name; }

class HydrogenBond : public ::testing::TestWithParam<HbCase> {};

TEST_P(HydrogenBond, EnergyOnlyFormulaAgrees) {
    const HbCase& c = GetParam();
    std::vector<double> g(9, 0.0);
    double e = 0.0;
    eabhag(1, 2, 3, c.xyz.data(), c.ca, c.cb, e, g.data());
    // Requiring an energy below c_hbThreshold makes sure the term took effect, since a term too
    // weak to count adds nothing at all.
    ASSERT_LT(e, c_hbThreshold);
    // e0 starts at 1.0, so the comparison holds only if eabh overwrites its output rather than
    // adding to it.
    double e0 = 1.0;
    eabh(1, 2, 3, c.xyz.data(), c.ca, c.cb, e0);
    // different but equivalent formulas: rounding only
    EXPECT_NEAR(e, e0, 1e-13 * std::abs(e));
}

INSTANTIATE_TEST_SUITE_P(Hb, HydrogenBond, ::testing::ValuesIn(c_hb),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(HydrogenBondTerm, LinearBondHasFullAngularFactor) {
    // A-X...B on a line, r_AB = 5, X 2 Bohr from A: f = 1, K = ca = cb
    const Three x = {0, 0, 0, 5, 0, 0, 2, 0, 0};
    std::vector<double> g(9, 0.0);
    double e = 0.0;
    eabhag(1, 2, 3, x.data(), 1.2, 1.2, e, g.data());
    // The expected energy is -1.2 / (1.0035527... * 125), about -0.009566.
    const double p = 0.0035527136788005009;  // 0.625^12
    EXPECT_NEAR_REL(-1.2 / ((1.0 + p) * 125.0), e, 1e-14);
}

TEST(HydrogenBondTerm, WeakBondAddsNothing) {
    // hydrogen behind A: cos = -1, f = 0
    const Three x = {0, 0, 0, 5, 0, 0, -1.9, 0, 0};
    // e and g are preset to 3.0 and 0.5, so the checks below show that eabhag neither adds to them
    // nor overwrites them when the angular factor is zero.
    std::vector<double> g(9, 0.5);
    double e = 3.0;
    eabhag(1, 2, 3, x.data(), 1.2, 0.8, e, g.data());
    EXPECT_EQ(3.0, e);
    for (double v : g) {
        EXPECT_EQ(0.5, v);
    }
}

TEST(HalogenBondTerm, GradientIsTheCentralDifferenceWithStep1e6) {
    const Three x = {0.1, 0.2, -0.1, 6.3, 1.1, 0.4, 3.5, 0.5, 0.2};
    std::vector<double> g(9, 0.0);
    double e = 0.0;
    eabxag(1, 2, 3, x.data(), 2.5, e, g.data());
    double e1 = 0.0;
    eabx(1, 2, 3, x.data(), 2.5, e1);
    // The energy must equal eabx's bit for bit, so both routines evaluate the same expression.
    EXPECT_EQ(e1, e);
    for (int m = 0; m < 9; ++m) {
        Three y = x;
        double ep, em;
        y[m] = x[m] + 1e-6;
        eabx(1, 2, 3, y.data(), 2.5, ep);
        y[m] = x[m] - 1e-6;
        eabx(1, 2, 3, y.data(), 2.5, em);
        // Multiplying by 500000 is dividing by 2e-6. Exact equality holds only if eabxag uses the
        // same step and the same order of operations as this loop.
        EXPECT_EQ((ep - em) * 500000.0, g[m]) << m;
    }
}

TEST(HalogenBondTerm, ZeroStrengthAddsExactlyZero) {
    const Three x = {0.1, 0.2, -0.1, 6.3, 1.1, 0.4, 3.5, 0.5, 0.2};
    std::vector<double> g(9, 0.0);
    double e = 0.0;
    // A strength of 0 must give exact zeros in both e and g, with no rounding residue.
    eabxag(1, 2, 3, x.data(), 0.0, e, g.data());
    EXPECT_EQ(0.0, e);
    for (double v : g) {
        EXPECT_EQ(0.0, v);
    }
}

TEST(FfHb, TermsBeyond15BohrAreSkipped) {
    struct Case {
        double rab;
        bool evaluated;
    };
    // The cut-off is inclusive: a distance of exactly 15 Bohr between A and B is evaluated, and
    // one just beyond it is skipped entirely.
    for (const Case& c : {Case{15.0, true}, Case{15.000001, false}}) {
        // C-Cl...N, halogen 3 Bohr from A
        Model m({6, 7, 17}, {0, 0, 0, c.rab, 0, 0, 3.0, 0, 0});
        m.add_hb(1, 2, 3, 2.0, 0.0);
        std::vector<double> g(9, 0.0);
        double e = 0.0;
        ForceField(m.input()).ff_hb(m.xyz.data(), e, g.data());
        double expect = 0.0;
        if (c.evaluated) {
            eabx(1, 2, 3, m.xyz.data(), 2.0, expect);
            // A strictly negative expected energy makes sure the evaluated case differs from the
            // 0.0 that a skipped term leaves.
            ASSERT_LT(expect, 0.0);
        }
        EXPECT_EQ(expect, e) << c.rab;
    }
}

}  // namespace
}  // namespace kevra
