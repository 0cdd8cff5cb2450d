// The analytic gradient of every term type against central differences of the
// energy, and the vanishing sum of each term's gradient.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/units.hpp"
#include "ffmodel.hpp"
#include "testasserts.hpp"

namespace kevra {
namespace {

using test::Model;

// N-H...O hydrogen bond (1-5...6), C-Cl...N halogen bond (3-7...8), a chain 1-2-3-4.
const std::vector<int> c_elements = {7, 6, 6, 8, 1, 8, 17, 7};
// Coordinates in Bohr, one (x, y, z) triple per atom of c_elements. Hydrogen 5 lies between N1 and
// O6, and Cl7 lies between C3 and N8.
const std::vector<double> c_coords = {
    0.0,  0.0,   0.0,  2.75, 0.15, -0.05, 3.6,  2.6, 0.35, 6.0,  3.0, 1.45,
    -1.1, -1.55, 0.3,  -2.9, -4.3, 1.1,   8.2,  4.4, 0.9,  11.0, 5.5, 1.5,
};

struct TermCase {
    const char* name;
    // Adds the term or terms under test to a model that starts with no terms.
    std::function<void(Model&)> add;
    /// Slack of the gradient sum: the halogen-bond gradient is a difference
    /// quotient with step 1e-6 at coordinates near 10 Bohr (~1e-9).
    double sum_tol = 1e-13;
};

// Lists every unordered pair once, as (i, j) with i > j. The screening class cycles 3, 4, 5, 6, 1,
// 2, so all six classes appear among the 28 pairs of 8 atoms.
void all_pairs(Model& m) {
    int cl = 3;
    for (int i = 2; i <= m.nat; ++i) {
        for (int j = 1; j < i; ++j) {
            m.add_pair(i, j, cl);
            cl = cl == 6 ? 1 : cl + 1;
        }
    }
}

const TermCase c_terms[] = {
    {"bond", [](Model& m) { m.add_bond(1, 2, 2.6, 0.2, 5.0); }},
    {"angle_cosine", [](Model& m) { m.add_angle(2, 1, 3, 1.95, 0.15); }},
    {"angle_linear", [](Model& m) { m.add_angle(2, 1, 3, c_pi, 0.15); }},
    {"torsion", [](Model& m) {
         // The cosine terms come in triples, so this torsion carries three of them.
         m.add_torsion(1, 2, 3, 4, 1.0, 0.8, {1.0, 0.0, 0.02, 3.0, c_pi, 0.01, 2.0, 0.4, 0.005});
     }},
    {"outofplane_cosine", [](Model& m) { m.add_outofplane(1, 2, 3, 4, 0.3, 0.05, 1.0); }},
    {"outofplane_squared", [](Model& m) { m.add_outofplane(1, 2, 3, 4, 0.3, 0.05, 0.0); }},
    {"restraint", [](Model& m) { m.add_restraint(1, 4, 5.0, 0.05); }},
    {"pairs", all_pairs},
    {"hydrogen_bond", [](Model& m) { m.add_hb(1, 6, 5, 1.3, 0.7); }},
    {"hydrogen_bond_reversed", [](Model& m) { m.add_hb(6, 1, 5, 0.7, 1.3); }},
    {"halogen_bond", [](Model& m) { m.add_hb(3, 8, 7, 2.5, 0.0); }, 1e-9},
    {"everything", [](Model& m) {
         m.add_bond(1, 2, 2.6, 0.2, 5.0);
         m.add_bond(3, 4, 2.3, 0.3, 6.0);
         m.add_angle(2, 1, 3, 1.95, 0.15);
         m.add_angle(3, 2, 4, 2.1, 0.12);
         m.add_torsion(1, 2, 3, 4, 1.0, 0.8, {1.0, 0.0, 0.02, 3.0, c_pi, 0.01});
         m.add_outofplane(1, 2, 3, 4, 0.3, 0.05, 1.0);
         m.add_restraint(1, 4, 5.0, 0.05);
         all_pairs(m);
         m.add_hb(1, 6, 5, 1.3, 0.7);
         m.add_hb(3, 8, 7, 2.5, 0.0);
     }, 1e-9},
};

void PrintTo(const TermCase& c, std::ostream* os) { *os << c.name; }

class TermGradient : public ::testing::TestWithParam<TermCase> {};

TEST_P(TermGradient, MatchesCentralDifferencesAndSumsToZero) {
    Model m(c_elements, c_coords);
    GetParam().add(m);
    const ForceField f(m.input());
    std::vector<double> g;
    // The energy must be nonzero, so the term was actually evaluated and the gradient comparison
    // is not trivially 0 against 0.
    const double e = test::path_energy(f, m.xyz, &g);
    EXPECT_NE(0.0, e);
    const auto num = test::numeric_gradient(
        [&](const std::vector<double>& x) { return test::path_energy(f, x); }, m.xyz);
    for (std::size_t k = 0; k < g.size(); ++k) {
        // step 1e-5: truncation ~1e-11, rounding ~1e-12 for these energies
        EXPECT_NEAR_REL(num[k], g[k], 1e-8) << "coordinate " << k;
    }
    // Translating the whole molecule leaves each term unchanged, so the gradient summed per axis
    // must be zero within the case's sum_tol.
    for (double s : test::gradient_sum(g)) {
        EXPECT_NEAR(0.0, s, GetParam().sum_tol);
    }
}

INSTANTIATE_TEST_SUITE_P(Terms, TermGradient, ::testing::ValuesIn(c_terms),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(TermGradient, CollinearAngleKeepsOnlyTheDampingPart) {
    // Atom 1 sits at the origin with atoms 2 and 3 on either side along x. This makes the angle
    // exactly pi, while the reference given below is 2.0.
    Model m({6, 6, 6}, {0.0, 0.0, 0.0, 2.6, 0.0, 0.0, -2.9, 0.0, 0.0});
    m.add_angle(1, 2, 3, 2.0, 0.2);
    const ForceField f(m.input());
    std::vector<double> g;
    test::path_energy(f, m.xyz, &g);
    const auto num = test::numeric_gradient(
        [&](const std::vector<double>& x) { return test::path_energy(f, x); }, m.xyz);
    for (std::size_t k = 0; k < g.size(); ++k) {
        EXPECT_NEAR_REL(num[k], g[k], 1e-8) << "coordinate " << k;
    }
    // along the line only
    EXPECT_EQ(0.0, g[1]);
    EXPECT_EQ(0.0, g[2]);
    EXPECT_NE(0.0, g[0]);
}

}  // namespace
}  // namespace kevra
