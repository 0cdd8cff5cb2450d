// The bonded loops on per-term records give bit for bit the energy and
// gradient of the plain term routines (gradient path and energy-only path),
// on random and on degenerate geometries.
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "common/units.hpp"
#include "ffenergy/reference/bonded.hpp"
#include "ffenergy/bondedterms.hpp"
#include "ffmodel.hpp"
#include "testasserts.hpp"

namespace kevra {
namespace {

using test::Model;

/// Nine atoms with every kind of bonded term and every branch of each.
Model all_terms() {
    Model m({6, 6, 7, 8, 1, 6, 17, 1, 16}, std::vector<double>(27, 0.0));
    m.add_bond(1, 2, 2.8, 0.2, 5.0);
    m.add_bond(2, 3, 2.6, 0.3, 6.5);
    m.add_bond(3, 4, 2.5, 0.25, 4.0);
    m.add_bond(6, 7, 3.3, 0.15, 5.5);
    m.add_angle(2, 1, 3, 1.95, 0.15);
    m.add_angle(3, 2, 4, c_pi, 0.12);           // (theta - theta0)^2
    m.add_angle(6, 5, 7, c_pi - 1e-5, 0.1);     // cosine form just below the switch
    m.add_angle(9, 8, 1, c_pi - 5e-7, 0.1);     // (theta - theta0)^2 just above it
    m.add_angle(1, 9, 2, 3.05, 0.1);            // energy-only path: (theta - theta0)^2
    m.add_angle(4, 3, 5, c_pi - 0.1, 0.1);      // below the single-precision 0.1 as well
    m.add_torsion(1, 2, 3, 4, 1.0, 0.8, {1.0, 0.0, 0.02});
    m.add_torsion(2, 3, 4, 5, 2.2, 0.5, {1.0, 0.0, 0.02, 3.0, c_pi, 0.01});
    m.add_torsion(4, 3, 2, 1, 0.3, 1.1, {2.0, 0.5, 0.03, 3.0, c_pi, 0.01, 1.0, 0.1, 0.004});
    m.add_torsion(5, 6, 7, 8, c_pi, 0.7,
                  {1.0, 0.0, 0.02, 2.0, c_pi, 0.01, 3.0, 0.2, 0.003, 4.0, 1.0, 0.002});
    m.add_torsion(6, 7, 8, 9, 1.4, 0.9, {});  // no cosine term: adds nothing
    m.add_torsion(7, 8, 9, 1, 1.4, 0.9, {2.0, 0.0, 0.01});
    m.ff.torsat[6 * 5 + 5] = -1;  // any type other than 2 is a torsion
    m.add_outofplane(1, 2, 3, 4, 0.3, 0.05, 1.0);
    m.add_outofplane(2, 6, 7, 8, 0.2, 0.04, 0.0);
    m.add_outofplane(9, 1, 3, 5, -0.4, 0.03, 1e-6);  // squared-cosine form at the threshold
    m.add_restraint(1, 4, 5.0, 0.05);
    m.add_restraint(9, 2, 4.0, 0.02);
    return m;
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

void expect_same_bits(const Model& m, const std::vector<double>& xyz, int geom) {
    std::vector<double> gplain(xyz.size(), 1.0);
    std::vector<double> grec(xyz.size(), 2.0);
    double eplain = 1.0;
    double erec = 2.0;
    ff_eg(m.ff, &m.rs, m.nat, m.at.data(), xyz.data(), eplain, gplain.data());
    ForceField(m.input()).ff_eg(xyz.data(), erec, grec.data());
    EXPECT_EQ(bits(eplain), bits(erec)) << "geometry " << geom << ": " << eplain << " vs " << erec;
    for (std::size_t c = 0; c < xyz.size(); ++c) {
        EXPECT_EQ(bits(gplain[c]), bits(grec[c])) << "geometry " << geom << ", component " << c;
    }
    // The energy-only terms, added to a running sum.
    double esum_plain = 0.37;
    double esum_rec = 0.37;
    bonded_energy_add(m.ff, m.at.data(), xyz.data(), esum_plain);
    detail::bonded_e(detail::BondedTerms(m.ff, m.at.data()), xyz.data(), esum_rec);
    EXPECT_EQ(bits(esum_plain), bits(esum_rec))
        << "geometry " << geom << ": " << esum_plain << " vs " << esum_rec;
}

TEST(BondedRecords, BitIdenticalToThePlainTermsOnRandomGeometries) {
    const Model m = all_terms();
    std::mt19937 rng;
    auto uniform = [&rng]() { return static_cast<double>(rng() >> 8) * 0x1p-24; };
    for (int geom = 0; geom < 40; ++geom) {
        std::vector<double> xyz(27);
        for (double& c : xyz) {
            c = 8.0 * uniform() - 4.0;
        }
        expect_same_bits(m, xyz, geom);
    }
}

TEST(BondedRecords, BitIdenticalOnDegenerateGeometries) {
    const Model m = all_terms();
    // Planar cis chain 1-2-3-4 (torsion exactly 0, zero derivatives), a trans
    // chain 2-3-4-5 (exactly pi), atoms 6, 7, 8 collinear (torsion pi/2, a
    // straight angle), and atom 5 on atom 9's plane normal.
    const std::vector<double> planar = {
        0.0, 1.0, 0.0,  0.0, 0.0, 0.0,  1.5, 0.0, 0.0,  1.5, 1.0, 0.0,  3.0, 1.0, 0.0,
        4.0, 3.0, 0.0,  6.0, 3.0, 0.0,  8.0, 3.0, 0.0,  5.0, 5.0, 2.0,
    };
    expect_same_bits(m, planar, 0);
    // Atom 5 placed on atom 9: the out-of-plane vector from 9 to 5 is zero.
    std::vector<double> onsite = planar;
    onsite[12] = onsite[24];
    onsite[13] = onsite[25];
    onsite[14] = onsite[26];
    expect_same_bits(m, onsite, 1);
}

}  // namespace
}  // namespace kevra
