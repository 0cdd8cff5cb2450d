// Hand-computed energies, thresholds and edge cases of the bonded terms and
// the distance damping.
#include "ffenergy/damping.hpp"

#include <cmath>
#include <vector>

#include "common/units.hpp"
#include "ffmodel.hpp"
#include "testasserts.hpp"

namespace kevra {
namespace {

using test::Model;

double bonded_energy(const Model& m, std::vector<double>* g = nullptr) {
    std::vector<double> gg(m.xyz.size(), 0.0);
    double e = 0.0;
    ForceField(m.input()).ff_eg(m.xyz.data(), e, gg.data());
    if (g != nullptr) {
        *g = gg;
    }
    return e;
}

TEST(Abdamp, HalfAtTheDampingRadiusAndSymmetric) {
    // 3/0.52917726^2 held in single precision
    EXPECT_EQ(10.7131929397583, c_dampScale);
    const double r2 = damp_r2(6, 6);
    EXPECT_NEAR_REL(24.104684114456177, r2, 1e-15);
    double f, df, f2, df2;
    abdamp(6, 6, r2, f, df);
    EXPECT_EQ(0.5, f);
    abdamp(8, 1, 7.3, f, df);
    abdamp(1, 8, 7.3, f2, df2);
    EXPECT_EQ(f, f2);
    EXPECT_EQ(df, df2);
    // derivative factor: (df/dr)/r by central differences in r
    const double r = std::sqrt(7.3);
    abdamp(8, 1, (r + 1e-6) * (r + 1e-6), f, df2);
    double fm, dfm;
    abdamp(8, 1, (r - 1e-6) * (r - 1e-6), fm, dfm);
    EXPECT_NEAR_REL((f - fm) / 2e-6 / r, df, 1e-8);
}

TEST(Abdamp, DerivativeIsZeroAtZeroDistance) {
    double f, df;
    abdamp(6, 7, 0.0, f, df);
    EXPECT_EQ(1.0, f);
    EXPECT_EQ(0.0, df);
}

TEST(FfEg, EmptyListsClearEnergyAndGradient) {
    Model m({6, 6}, {0, 0, 0, 1, 2, 3});
    std::vector<double> g(6, 99.0);
    double e = 42.0;
    ForceField(m.input()).ff_eg(m.xyz.data(), e, g.data());
    EXPECT_EQ(0.0, e);
    for (double v : g) {
        EXPECT_EQ(0.0, v);
    }
}

TEST(BondTerm, HandEnergiesAndEquilibrium) {
    struct Case {
        double r, r0, k, a, energy;
    };
    // k (1 + x^a - 2 x^(a/2)), x = r0/r
    const Case cases[] = {
        {3.0, 2.5, 0.3, 4.0, 0.3 * (1.0 + 625.0 / 1296.0 - 2.0 * 25.0 / 36.0)},
        {2.5, 2.5, 0.3, 4.0, 0.0},
        {250.0, 2.5, 0.3, 6.0, 0.3 * (1.0 + 1e-12 - 2e-6)},  // almost k far out
    };
    for (const Case& c : cases) {
        Model m({6, 8}, {0, 0, 0, 0, 0, c.r});
        m.add_bond(1, 2, c.r0, c.k, c.a);
        std::vector<double> g;
        EXPECT_NEAR_REL(c.energy, bonded_energy(m, &g), 1e-14) << "r = " << c.r;
        if (c.r == c.r0) {
            for (double v : g) {
                EXPECT_EQ(0.0, v);
            }
        }
    }
}

TEST(AngleTerm, HandEnergyAndFormSwitch) {
    // right angle at C between two C at 2 Bohr
    Model m({6, 6, 6}, {0, 0, 0, 2, 0, 0, 0, 2, 0});
    m.add_angle(1, 2, 3, 2.0, 0.1);
    EXPECT_NEAR_REL(0.016402053790196415, bonded_energy(m), 1e-14);

    double f, df;
    abdamp(6, 6, 4.0, f, df);
    const double damp = f * f;
    const double th = c_pi / 2.0;
    struct Case {
        double th0;
        bool linear;
    };
    for (const Case& c : {Case{c_pi, true}, Case{c_pi - 5e-7, true}, Case{c_pi - 1e-5, false}}) {
        Model a({6, 6, 6}, {0, 0, 0, 2, 0, 0, 0, 2, 0});
        a.add_angle(1, 2, 3, c.th0, 0.1);
        const double expect = c.linear ? 0.1 * (th - c.th0) * (th - c.th0)
                                       : 0.1 * std::pow(0.0 - std::cos(c.th0), 2);
        EXPECT_NEAR_REL(damp * expect, bonded_energy(a), 1e-13) << c.th0;
    }
}

TEST(TorsionTerm, TransChainAtPiWeighsBothBranchesEqually) {
    // phi = pi, phi0 = pi, one cosine term (n = 1, psi = 0): alpha = 0,
    // beta = 0, S = V (0.5 (1 + cos 0) + 0.5 (1 + cos 0)) = 2 V
    Model m({6, 6, 6, 6}, {0, 1.5, 0, 0, 0, 0, 2.5, 0, 0, 2.5, -1.5, 0});
    m.add_torsion(1, 2, 3, 4, c_pi, 0.7, {1.0, 0.0, 0.05});
    EXPECT_NEAR_REL(2.0 * 0.0322311095029771, bonded_energy(m), 1e-14);

    Model none({6, 6, 6, 6}, {0, 1.5, 0.3, 0, 0, 0, 2.5, 0, 0, 2.5, -1.5, 0.7});
    none.add_torsion(1, 2, 3, 4, 1.0, 0.7, {});
    std::vector<double> g;
    EXPECT_EQ(0.0, bonded_energy(none, &g));
    for (double v : g) {
        EXPECT_EQ(0.0, v);
    }
}

TEST(OutOfPlaneTerm, SelectorChoosesTheForm) {
    // omega = pi/4 (the worked geometry), omega0 = 0, K = 0.2
    struct Case {
        double s0, energy;
    };
    const Case cases[] = {
        {1.0, 0.055969356273281715},   // K (1 + cos(omega + pi))
        {1e-6, 0.016393044913798376},  // K (cos omega - 1)^2: 1e-6 is not above 1e-6
        {0.0, 0.016393044913798376},
    };
    for (const Case& c : cases) {
        Model m({6, 6, 6, 6}, {1, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 1});
        m.add_outofplane(1, 2, 3, 4, 0.0, 0.2, c.s0);
        EXPECT_NEAR_REL(c.energy, bonded_energy(m), 1e-14) << c.s0;
    }
}

TEST(RestraintTerm, HandEnergyAddedLast) {
    Model m({6, 6}, {0, 0, 0, 3, 4, 0});
    m.add_restraint(1, 2, 4.0, 0.05);
    std::vector<double> g;
    // k (r - r0)^2 with r = 5
    EXPECT_NEAR_REL(0.05, bonded_energy(m, &g), 1e-15);
    // t = 2k (r - r0)/r = 0.02 along r_12 = (-3, -4, 0)
    EXPECT_NEAR_REL(-0.06, g[0], 1e-15);
    EXPECT_NEAR_REL(-0.08, g[1], 1e-15);
    EXPECT_NEAR_REL(0.06, g[3], 1e-15);
}

}  // namespace
}  // namespace kevra
