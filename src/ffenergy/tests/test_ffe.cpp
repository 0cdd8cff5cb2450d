// The energy-only path: equal to the gradient path where none of its
// differences applies, and each difference where it does.
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/units.hpp"
#include "ffenergy/damping.hpp"
#include "ffenergy/hbond.hpp"
#include "ffmodel.hpp"
#include "testasserts.hpp"

namespace kevra {
namespace {

using test::Model;

double ffe(const Model& m) {
    // e starts at 123 so that a test sees ff_e set the energy rather than add to it.
    // EmptyListsGiveExactlyZero needs exactly 0.
    double e = 123.0;
    ForceField(m.input()).ff_e(m.xyz.data(), e);
    return e;
}

double path(const Model& m) { return test::path_energy(ForceField(m.input()), m.xyz); }

// N-H...O hydrogen bond (1-5...6), C-Cl...N halogen bond (3-7...8), a chain 1-2-3-4.
const std::vector<int> c_elements = {7, 6, 6, 8, 1, 8, 17, 7};
const std::vector<double> c_coords = {
    0.0,  0.0,   0.0,  2.75, 0.15, -0.05, 3.6,  2.6, 0.35, 6.0,  3.0, 1.45,
    -1.1, -1.55, 0.3,  -2.9, -4.3, 1.1,   8.2,  4.4, 0.9,  11.0, 5.5, 1.5,
};

TEST(FfE, EmptyListsGiveExactlyZero) {
    const Model m(c_elements, c_coords);
    EXPECT_EQ(0.0, ffe(m));
}

TEST(FfE, EqualsTheGradientPathWhereNoDifferenceApplies) {
    Model m(c_elements, c_coords);
    m.add_bond(1, 2, 2.6, 0.2, 5.0);
    m.add_bond(3, 4, 2.3, 0.3, 6.0);
    m.add_angle(2, 1, 3, 1.95, 0.15);
    m.add_angle(3, 2, 4, 2.1, 0.12);
    m.add_torsion(1, 2, 3, 4, 1.0, 0.8, {1.0, 0.0, 0.02, 3.0, c_pi, 0.01});
    m.add_hb(1, 6, 5, 1.3, 0.7);
    for (int i = 2; i <= m.nat; ++i) {
        for (int j = 1; j < i; ++j) {
            // Each unordered pair is added once: 28 pairs for eight atoms, with the third value
            // cycling through 3..6 as (i + j) % 4 changes.
            m.add_pair(i, j, 3 + (i + j) % 4);
        }
    }
    const double e = path(m);
    // another order of summation: rounding only
    EXPECT_NEAR(e, ffe(m), 1e-14 * 100.0 * std::abs(e));
}

/// One difference of the table: a model built for it and the expected
/// ff_e - gradient-path difference.
struct DiffCase {
    const char* name;
    std::function<Model()> build;
    std::function<double(const Model&)> ffe_minus_path;
};

Model two_pairs_far() {
    // Atom 2 sits 30 Bohr from atom 1 and atom 3 sits 3 Bohr from it. Lowering the C-O repexp to
    // 0.01 keeps that pair's repulsion 6.2 * exp(-0.3) / 30 ≈ 0.153 Hartree, large enough to show
    // up as the whole expected difference.
    Model m({6, 8, 6}, {0, 0, 0, 30.0, 0, 0, 0, 3.0, 0});
    m.repexp[epair(6, 8)] = m.repexp[epair(8, 6)] = 0.01;
    m.add_pair(1, 2, 6);
    m.add_pair(1, 3, 5);
    return m;
}

Model hbond_at(double rab, double ca) {
    // The donor is at the origin and the acceptor at rab along x, with the hydrogen at (1.9, 0.1,
    // 0) between them. ca is passed as both factors.
    Model m({7, 8, 1}, {0, 0, 0, rab, 0.2, 0, 1.9, 0.1, 0});
    m.add_hb(1, 2, 3, ca, ca);
    return m;
}

Model halogen() {
    Model m({6, 7, 17}, {0.1, 0.2, -0.1, 6.3, 1.1, 0.4, 3.5, 0.5, 0.2});
    m.add_hb(1, 2, 3, 2.5, 0.0);
    return m;
}

Model angle_with(double th0) {
    Model m({6, 6, 6}, {0, 0, 0, 2.6, 0, 0, -0.4, 2.5, 0.3});
    m.add_angle(1, 2, 3, th0, 0.2);
    return m;
}

// Recomputes the angle energy by hand with atom 1 at the origin as the vertex, damped by abdamp at
// both bond lengths. linear picks k(theta - theta0)^2, and otherwise k(cos theta - cos theta0)^2.
double angle_value(const Model& m, bool linear) {
    const double th0 = m.ff.anglpar[0];
    double ca[3] = {2.6, 0, 0}, cb[3] = {-0.4, 2.5, 0.3};
    const double c = (ca[0] * cb[0] + ca[1] * cb[1] + ca[2] * cb[2]) /
                     (std::sqrt(ca[0] * ca[0]) * std::sqrt(cb[0] * cb[0] + cb[1] * cb[1] + cb[2] * cb[2]));
    double fa, fb, d;
    abdamp(6, 6, 2.6 * 2.6, fa, d);
    // 0.16 + 6.25 + 0.09 = 6.5 is the squared length of cb.
    abdamp(6, 6, 0.16 + 6.25 + 0.09, fb, d);
    const double th = std::acos(c);
    const double e0 = linear ? 0.2 * (th - th0) * (th - th0) : 0.2 * std::pow(c - std::cos(th0), 2);
    return fa * fb * e0;
}

// Each expected value is ff_e minus the gradient path. A case that ff_e alone includes gives that
// term's energy, and the halogen case gives the hbond-formula energy minus the eabx energy. In the
// angle cases, theta0 = 3.1 and pi - 0.1 (above pi - 0.1f, since 0.1f exceeds 0.1) make ff_e take
// the linear form, while 3.0 gives no difference.
const DiffCase c_diffs[] = {
    {"pair_repulsion_at_30_bohr", two_pairs_far,
     [](const Model&) { return 6.2 * std::exp(-0.01 * 30.0) / 30.0; }},
    {"hbond_beyond_15_bohr", [] { return hbond_at(20.0, 1.0); },
     [](const Model& m) {
         double e;
         eabh(1, 2, 3, m.xyz.data(), 1.0, 1.0, e);
         return e;
     }},
    {"hbond_above_threshold", [] { return hbond_at(14.0, 0.01); },
     [](const Model& m) {
         double e;
         eabh(1, 2, 3, m.xyz.data(), 0.01, 0.01, e);
         EXPECT_GT(e, c_hbThreshold);
         EXPECT_LT(e, 0.0);
         return e;
     }},
    {"halogen_through_hbond_formula", halogen,
     [](const Model& m) {
         double eh, ex;
         eabh(1, 2, 3, m.xyz.data(), 2.5, 0.0, eh);
         eabx(1, 2, 3, m.xyz.data(), 2.5, ex);
         return eh - ex;
     }},
    {"angle_3_1", [] { return angle_with(3.1); },
     [](const Model& m) { return angle_value(m, true) - angle_value(m, false); }},
    {"angle_pi_minus_single_0_1", [] { return angle_with(c_pi - 0.1); },
     [](const Model& m) { return angle_value(m, true) - angle_value(m, false); }},
    {"angle_3_0", [] { return angle_with(3.0); }, [](const Model&) { return 0.0; }},
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

class FfEDifference : public ::testing::TestWithParam<DiffCase> {};

TEST_P(FfEDifference, DiffersFromTheGradientPathByTheTerm) {
    const Model m = GetParam().build();
    const double diff = GetParam().ffe_minus_path(m);
    // The absolute floor of 1e-15 covers the angle_3_0 case, whose expected difference is 0.
    EXPECT_NEAR(diff, ffe(m) - path(m), 1e-15 + 1e-12 * std::abs(diff));
}

// The test names come from the name field, so each name must be a valid gtest identifier, which is
// why the names use underscores.
INSTANTIATE_TEST_SUITE_P(FfE, FfEDifference, ::testing::ValuesIn(c_diffs),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(FfE, OutOfPlaneIsDampedAlongTheChain) {
    // r_kl^2 = 6, r_jl^2 = 5
    Model m({6, 6, 6, 6}, {1, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 1});
    m.add_outofplane(1, 2, 3, 4, 0.0, 0.2, 1.0);
    double fkl, fjl, d;
    abdamp(6, 6, 6.0, fkl, d);
    abdamp(6, 6, 5.0, fjl, d);
    // ff_e equals the gradient-path energy with one damping factor taken at r_kl^2 = 6 instead of
    // r_jl^2 = 5.
    EXPECT_NEAR_REL(path(m) * fkl / fjl, ffe(m), 1e-14);
    // the count m plays no part
    const double e1 = ffe(m);
    // torsat[4] is the count of the first torsion record. Setting it to zero must leave the
    // out-of-plane energy bit for bit the same.
    m.ff.torsat[4] = 0;
    EXPECT_EQ(e1, ffe(m));
}

TEST(FfE, TorsionWithoutCosineTermsAddsNothing) {
    Model m({6, 6, 6, 6}, {0, 1.5, 0.3, 0, 0, 0, 2.5, 0, 0, 2.5, -1.5, 0.7});
    // An empty triple list stores count 0, and ff_e must then give exactly zero.
    m.add_torsion(1, 2, 3, 4, 1.0, 0.7, {});
    EXPECT_EQ(0.0, ffe(m));
}

TEST(FfE, LonePairIsEvaluatedByBothPaths) {
    Model m({6, 8}, {0, 0, 0, 0, 3.0, 0});
    m.add_pair(1, 2, 5);
    EXPECT_NE(0.0, ffe(m));
    // A single pair at 3 Bohr triggers none of the table's differences, so both paths must agree
    // to rounding.
    EXPECT_NEAR_REL(path(m), ffe(m), 1e-15);
}

}  // namespace
}  // namespace kevra
