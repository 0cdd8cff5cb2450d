// Non-covalent pair terms: hand energies, screening classes, the 25-Bohr
// repulsion cut-off, and the per-pair records against the plain-table loop.
#include "ffenergy/nonbonded.hpp"

#include <array>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "ffmodel.hpp"
#include "testasserts.hpp"

namespace kevra {
namespace {

using test::Model;

// Pair C (atom 1) - O (atom 2) at 3 Bohr with the model tables: C6 = 9.3,
// R = 5.9, c8c6 = 39, reppref = 6.2, repexp = 2.3, q = 0.3 and -0.24.
constexpr double c_disp = -0.00046265580227346513;
// The charges give 0.3 * -0.24 / 3 = -0.024.
constexpr double c_coul = -0.023999999999999997;
// The repulsion is 6.2 * exp(-2.3 * 3) / 3, which is about 6.2 * 0.0010078 / 3 = 0.0020828.
constexpr double c_rep = 0.0020827565533669233;

Model carbon_oxygen(double r, int cl) {
    // Atom 2 is placed r Bohr along y from atom 1, which sits at the origin, so r is the pair
    // distance.
    Model m({6, 8}, {0, 0, 0, 0, r, 0});
    m.add_pair(1, 2, cl);
    return m;
}

double nonb_energy(const Model& m, std::vector<double>* g = nullptr) {
    // Because the gradient is zeroed and e starts at 0, the returned values hold the listed pair
    // terms alone.
    std::vector<double> gg(m.xyz.size(), 0.0);
    double e = 0.0;
    ForceField(m.input()).ff_nonb(m.xyz.data(), e, gg.data());
    if (g != nullptr) {
        *g = gg;
    }
    return e;
}

struct ClassCase {
    int cl;
    double disp, coul, rep;  // scales of the three terms
};

void PrintTo(const ClassCase& c, std::ostream* os) {
    *os << "class " << c.cl << " (scales " << c.disp << ", " << c.coul << ", " << c.rep << ")";
}

class ScreeningClass : public ::testing::TestWithParam<ClassCase> {};

TEST_P(ScreeningClass, ScalesTheThreeTerms) {
    const ClassCase& c = GetParam();
    // a lone pair is evaluated
    const Model m = carbon_oxygen(3.0, c.cl);
    std::vector<double> g;
    const double e = nonb_energy(m, &g);
    // Class 3's Coulomb scale is written as double(0.85f), so the expectation uses the
    // single-precision value of 0.85 widened to double.
    EXPECT_NEAR_REL(c.disp * c_disp + c.coul * c_coul + c.rep * c_rep, e, 1e-14);
    // Classes 1 and 2 scale all three terms by zero. The energy and every gradient component must
    // then be exactly 0.
    if (c.disp == 0.0 && c.coul == 0.0) {
        EXPECT_EQ(0.0, e);
        for (double v : g) {
            EXPECT_EQ(0.0, v);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Nonb, ScreeningClass,
                         ::testing::Values(ClassCase{1, 0, 0, 0}, ClassCase{2, 0, 0, 0},
                                           ClassCase{3, 0.5, double(0.85f), 0.5},
                                           ClassCase{4, 0.5, 1, 0.5}, ClassCase{5, 1, 1, 1},
                                           ClassCase{6, 1, 0, 1}),
                         [](const auto& p) { return "class_" + std::to_string(p.param.cl); });

TEST(Nonb, RepulsionOnlyBelow25Bohr) {
    struct Case {
        double r;
        bool repulsion;
    };
    // The cut-off is strict: 25.0 Bohr drops the repulsion, while 24.999999 keeps it.
    for (const Case& c : {Case{25.0, false}, Case{24.999999, true}, Case{30.0, false}}) {
        Model m = carbon_oxygen(c.r, 6);
        // a slow exponent makes the repulsion visible far out
        m.repexp[epair(6, 8)] = m.repexp[epair(8, 6)] = 0.01;
        const double r2 = c.r * c.r;
        const double r6 = r2 * r2 * r2;
        const double rd6 = std::pow(5.9, 6);
        const double disp = -(9.3 / (r6 + rd6) + 9.3 * 39.0 / (r6 * r2 + rd6 * 5.9 * 5.9));
        const double rep = 6.2 * std::exp(-0.01 * c.r) / c.r;
        const double e = nonb_energy(m);
        EXPECT_NEAR_REL(disp + (c.repulsion ? rep : 0.0), e, 1e-13) << c.r;
        // the energy-only path has no limit
        double ee = 0.0;
        ForceField(m.input()).ff_e(m.xyz.data(), ee);
        // ff_e must include the repulsion even at 25 and 30 Bohr.
        EXPECT_NEAR_REL(disp + rep, ee, 1e-13) << c.r;
    }
}

TEST(Nonb, EmptyListLeavesEnergyAndGradient) {
    Model m({6, 8}, {0, 0, 0, 0, 3, 0});
    std::vector<double> g = {1, 2, 3, 4, 5, 6};
    double e = 7.0;
    // The model has no pairs listed, so e and g must keep their preset values.
    ForceField(m.input()).ff_nonb(m.xyz.data(), e, g.data());
    EXPECT_EQ(7.0, e);
    EXPECT_EQ(6.0, g[5]);
}

TEST(Nonb, SwappedPairGivesTheSameEnergyAndGradient) {
    Model a({6, 8, 1}, {0, 0, 0, 0.4, 3.1, -0.2, 1.0, 1.0, 1.0});
    a.add_pair(1, 2, 5);
    a.add_pair(3, 2, 3);
    Model b = a;
    // nciat holds one (atom, atom, class) triple per pair. This line swaps the atoms of each pair
    // and keeps its class, so the energy and gradient must not depend on atom order.
    b.ff.nciat = {2, 1, 5, 2, 3, 3};
    std::vector<double> ga, gb;
    EXPECT_NEAR_REL(nonb_energy(a, &ga), nonb_energy(b, &gb), 1e-15);
    for (std::size_t k = 0; k < ga.size(); ++k) {
        EXPECT_NEAR_REL(ga[k], gb[k], 1e-15);
    }
}

/// A 12-atom molecule spread over 40 Bohr with every pair listed, classes
/// cycling 1..6, one uncharged atom.
Model spread_molecule() {
    std::vector<int> el;
    std::vector<double> x;
    for (int i = 0; i < 12; ++i) {
        // Elements cycle through 1, 6, 7, 8, 9, 17. Setting q[4] to zero leaves atom 5 uncharged.
        el.push_back(std::array<int, 6>{1, 6, 7, 8, 9, 17}[i % 6]);
        x.push_back(3.3 * i + 0.7 * std::sin(1.3 * i));
        x.push_back(1.9 * std::cos(0.8 * i) + 0.2 * i);
        x.push_back(1.1 * std::sin(2.1 * i));
    }
    Model m(el, x);
    m.q[4] = 0.0;
    int cl = 1;
    for (int i = 1; i <= 12; ++i) {
        for (int j = i + 1; j <= 12; ++j) {
            // All 66 pairs are added with the higher atom first, and the class cycles 1 to 6.
            m.add_pair(j, i, cl);
            cl = cl % 6 + 1;
        }
    }
    return m;
}

TEST(Nonb, PairRecordsAreBitIdenticalToThePlainTables) {
    const Model m = spread_molecule();
    const ForceField f(m.input());
    // Both runs start from nonzero e and g, so the comparison also checks that results are added
    // onto existing values. Equality is exact, bit for bit.
    std::vector<double> g1(m.xyz.size(), 0.25), g2(m.xyz.size(), 0.25);
    double e1 = -1.5, e2 = -1.5;
    f.ff_nonb(m.xyz.data(), e1, g1.data());
    // The free ff_nonb reads the raw model tables, while f uses the per-pair records built from
    // m.input().
    ff_nonb(m.ff, m.sc, m.tables(), m.xyz.data(), e2, g2.data());
    EXPECT_EQ(e2, e1);
    for (std::size_t k = 0; k < g1.size(); ++k) {
        EXPECT_EQ(g2[k], g1[k]) << k;
    }
}

TEST(Nonb, DecompositionSumsToThePairEnergies) {
    const Model m = spread_molecule();
    std::vector<double> per(m.ff.nnci);
    std::array<double, 3> sums{};
    // ff_nonbe fills one energy per listed pair plus three sums. Their total must match the sum of
    // the per-pair energies.
    ff_nonbe(m.ff, m.sc, m.tables(), m.xyz.data(), per, sums);
    double total = 0.0;
    for (double v : per) {
        total += v;
    }
    EXPECT_NEAR_REL(total, sums[0] + sums[1] + sums[2], 1e-13);
    EXPECT_LT(sums[0], 0.0);
    // The first sum must be negative and the third positive for this molecule.
    EXPECT_GT(sums[2], 0.0);
    // the energy-only path sums the same terms in another order
    double e = 0.0;
    ForceField(m.input()).ff_e(m.xyz.data(), e);
    EXPECT_NEAR_REL(total, e, 1e-13);

    // fewer than two pairs: only the sums are cleared
    Model one = carbon_oxygen(3.0, 5);
    std::vector<double> p1 = {8.0};
    std::array<double, 3> s1 = {1, 2, 3};
    // With a single pair, p1 keeps its 8.0, but every one of the three sums is reset to zero.
    ff_nonbe(one.ff, one.sc, one.tables(), one.xyz.data(), p1, s1);
    EXPECT_EQ(8.0, p1[0]);
    EXPECT_EQ(0.0, s1[2]);
}

}  // namespace
}  // namespace kevra
