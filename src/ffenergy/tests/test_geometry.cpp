// Torsion and out-of-plane angles, their derivatives and the vector helpers.
#include "ffenergy/geometry.hpp"

#include <array>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "common/units.hpp"
#include "testasserts.hpp"

namespace kevra {
namespace {

using Pos4 = std::array<double, 12>;
using Deriv4 = std::array<double, 12>;

// Picks which routine angle_of and deriv_of dispatch to: valijkl and dphidr for a torsion, omega
// and domegadr for an out-of-plane angle.
enum class Angle { Torsion, OutOfPlane };

// One hand-checked geometry. xyz holds atoms 1 to 4 as consecutive (x, y, z) triples, angle is in
// radians, and deriv holds the twelve derivatives of that angle in the same atom and axis order.
struct WorkedCase {
    const char* name;
    Angle kind;
    Pos4 xyz;
    double angle;
    Deriv4 deriv;
};

// Atom numbers passed to the geometry routines start at 1, so 1, 2, 3, 4 address the four triples
// of a 12-value array.
double angle_of(Angle kind, const double* xyz) {
    return kind == Angle::Torsion ? valijkl(xyz, 1, 2, 3, 4) : omega(xyz, 1, 2, 3, 4);
}

// The four output pointers split d into one triple per atom: d[0..2] for atom 1 up to d[9..11] for
// atom 4. d starts zeroed, so any component a routine leaves unwritten reads as exactly zero.
Deriv4 deriv_of(Angle kind, const double* xyz, double a) {
    Deriv4 d{};
    if (kind == Angle::Torsion) {
        // The angle is passed in rather than recomputed, so the caller must give the value that
        // angle_of returns for the same coordinates.
        dphidr(xyz, 1, 2, 3, 4, a, &d[0], &d[3], &d[6], &d[9]);
    } else {
        domegadr(xyz, 1, 2, 3, 4, a, &d[0], &d[3], &d[6], &d[9]);
    }
    return d;
}

// In "torsion", atom 1 lies along y from the 2-3 axis (the x axis) and atom 4 along (0, 1, 1),
// which puts 45 degrees between them. In "oop", atoms 1 to 3 lie in z = 0 and atom 4 sits at (1,
// 0, 1) from atom 1, also 45 degrees.
const double c_q = c_pi / 4.0;

// The mirror cases put atom 4 at z = -1. The torsion stays +pi/4 and only the signs of its
// derivatives change, while the out-of-plane angle becomes -pi/4. Each derivative table sums to
// zero along every axis.
const WorkedCase c_worked[] = {
    {"torsion", Angle::Torsion, {0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1}, c_q,
     {0, 0, -1, 0, 0, 1, 0, 0.5, -0.5, 0, -0.5, 0.5}},
    {"torsion_mirror", Angle::Torsion, {0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, -1}, c_q,
     {0, 0, 1, 0, 0, -1, 0, 0.5, 0.5, 0, -0.5, -0.5}},
    {"oop", Angle::OutOfPlane, {1, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 1}, c_q,
     {0.5, 0, -1.5, 0, 0, 1, 0, 0, 0, -0.5, 0, 0.5}},
    {"oop_mirror", Angle::OutOfPlane, {1, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, -1}, -c_q,
     {-0.5, 0, -1.5, 0, 0, 1, 0, 0, 0, 0.5, 0, 0.5}},
};

// gtest calls this to print a parameter, so a failure names the case instead of dumping its raw
// bytes.
void PrintTo(const WorkedCase& c, std::ostream* os) { *os << c.name; }

class WorkedExample : public ::testing::TestWithParam<WorkedCase> {};

TEST_P(WorkedExample, AngleAndDerivatives) {
    const WorkedCase& c = GetParam();
    const double a = angle_of(c.kind, c.xyz.data());
    // exact geometry: only rounding of acos/asin and a few products
    EXPECT_NEAR_REL(c.angle, a, 1e-14);
    // The derivatives are taken at the computed angle, not at c.angle, because the routines expect
    // the angle of the geometry they are given.
    const Deriv4 d = deriv_of(c.kind, c.xyz.data(), a);
    for (int m = 0; m < 12; ++m) {
        EXPECT_NEAR_REL(c.deriv[m], d[m], 1e-13) << "component " << m;
    }
}

// The fourth argument names each instantiation after its case, so a failure reads as
// Geometry/WorkedExample.AngleAndDerivatives/oop and so on.
INSTANTIATE_TEST_SUITE_P(Geometry, WorkedExample, ::testing::ValuesIn(c_worked),
                         [](const auto& p) { return std::string(p.param.name); });

// Generic geometries away from the singular points.
const Pos4 c_generic[] = {
    {0.1, 1.3, -0.2, 0.0, 0.0, 0.0, 1.4, 0.1, 0.2, 1.9, 1.1, 0.9},
    {-0.7, 0.9, 0.4, 0.2, -0.1, 0.3, 1.5, 0.3, -0.2, 1.2, -0.9, -1.1},
    {1.1, -0.4, 0.8, 0.0, 0.1, -0.2, -0.3, 1.6, 0.1, 0.5, 0.7, 1.8},
    {0.3, 2.1, 0.0, 0.1, 0.2, 0.1, 2.2, -0.3, 0.4, 2.5, 1.4, -0.6},
};

class GenericGeometry : public ::testing::TestWithParam<Pos4> {};

TEST_P(GenericGeometry, DerivativesMatchCentralDifferences) {
    for (Angle kind : {Angle::Torsion, Angle::OutOfPlane}) {
        // x is copied afresh for each kind, so the second kind never sees a coordinate left
        // perturbed by the first.
        Pos4 x = GetParam();
        const Deriv4 d = deriv_of(kind, x.data(), angle_of(kind, x.data()));
        double sum[3] = {0, 0, 0};
        for (int m = 0; m < 12; ++m) {
            const double keep = x[m];
            // The step is 1e-6 in each direction, giving a total span of 2e-6, which is the
            // divisor used below.
            x[m] = keep + 1e-6;
            const double ap = angle_of(kind, x.data());
            x[m] = keep - 1e-6;
            const double am = angle_of(kind, x.data());
            // The coordinate is restored before the next one is perturbed, so each difference
            // moves exactly one coordinate.
            x[m] = keep;
            // central difference error ~1e-12/1e-6 plus h^2 terms
            EXPECT_NEAR_REL((ap - am) / 2e-6, d[m], 1e-8) << "component " << m;
            // Moving all four atoms by the same amount leaves either angle unchanged, so the
            // twelve derivatives summed per axis must vanish to within 1e-13.
            sum[m % 3] += d[m];
        }
        for (double s : sum) {
            EXPECT_NEAR(0.0, s, 1e-13);
        }
    }
}

// The twelve coordinates print short enough: the value printer is gtest's.
INSTANTIATE_TEST_SUITE_P(Geometry, GenericGeometry, ::testing::ValuesIn(c_generic),
                         [](const auto& p) { return "geometry_" + std::to_string(p.index + 1); });

TEST(Geometry, CollinearTripleGivesRightTorsionAndFlatOutOfPlane) {
    // Atoms 1 to 3 lie on the x axis, so their plane and the torsion's first normal are undefined.
    // Exact equality requires fixed fallback values, pi/2 and 0, rather than a NaN.
    const Pos4 x = {0, 0, 0, 1, 0, 0, 2, 0, 0, 2.5, 1.2, 0.3};
    EXPECT_EQ(c_pi / 2.0, valijkl(x.data(), 1, 2, 3, 4));
    EXPECT_EQ(0.0, omega(x.data(), 1, 2, 3, 4));
}

TEST(Geometry, PlanarChainsAreExactlyCisAndTrans) {
    // Atoms 1 and 4 both sit at y = 1, so the chain is planar cis. The torsion must be exactly 0
    // and every derivative exactly 0, with no rounding left over.
    const Pos4 cis = {0, 1, 0, 0, 0, 0, 1.5, 0, 0, 1.5, 1, 0};
    EXPECT_EQ(0.0, valijkl(cis.data(), 1, 2, 3, 4));
    const Deriv4 d = deriv_of(Angle::Torsion, cis.data(), 0.0);
    for (double v : d) {
        EXPECT_EQ(0.0, v);
    }
    // With atom 4 moved to y = -1, the chain is planar trans, and the torsion must be exactly pi.
    const Pos4 trans = {0, 1, 0, 0, 0, 0, 1.5, 0, 0, 1.5, -1, 0};
    EXPECT_EQ(c_pi, valijkl(trans.data(), 1, 2, 3, 4));
}

TEST(Geometry, OutOfPlaneWithLOnIIsZeroWithZeroDerivatives) {
    // Atom 4 has the same coordinates as atom 1, so the vector from 1 to 4 has zero length. The
    // angle and all twelve derivatives must then be exactly zero.
    const Pos4 x = {1, 0.2, 0, 0, 0, 0, 0, 1, 0, 1, 0.2, 0};
    const double om = omega(x.data(), 1, 2, 3, 4);
    EXPECT_EQ(0.0, om);
    for (double v : deriv_of(Angle::OutOfPlane, x.data(), om)) {
        EXPECT_EQ(0.0, v);
    }
}

TEST(Geometry, OutOfPlaneAlongTheNormalStaysDefined) {
    // d along N: the product of the unit vectors may round past 1.
    for (double s : {1.0, 3.0, 7.0, 1e-3, 123.456}) {
        // The vector from atom 1 to atom 4 is (0, 0, s), which is along the normal of the plane z
        // = 0 of atoms 1 to 3. For every length s the result must be a number within 1e-7 of pi/2.
        const Pos4 x = {0.3, 0.1, 0.0, 0.0, 0.0, 0.0, 0.1, 0.7, 0.0, 0.3, 0.1, s};
        const double om = omega(x.data(), 1, 2, 3, 4);
        EXPECT_FALSE(std::isnan(om)) << s;
        EXPECT_NEAR(c_pi / 2.0, om, 1e-7) << s;
    }
}

TEST(Geometry, VectorHelpersOnEdgeCases) {
    const double zero[3] = {0, 0, 0};
    const double a[3] = {1, 2, 2};
    double c = 5.0;
    // A zero vector gives c = 0, and a with itself gives 1. This shows that impsc returns the
    // normalised scalar product and overwrites c rather than adding to it.
    impsc(zero, a, c);
    EXPECT_EQ(0.0, c);
    impsc(a, a, c);
    EXPECT_NEAR_REL(1.0, c, 1e-15);
    EXPECT_EQ(0.0, vlen(zero));
    // |(1, 2, 2)| = sqrt(1 + 4 + 4) = 3, which is exact in floating point, so EXPECT_EQ can be
    // used.
    EXPECT_EQ(3.0, vlen(a));

    double out[3] = {7, 7, 7};
    // With a count of 0, vscal, vadd and vsub must leave out untouched, so out[0] keeps its 7.
    vscal(out, 0, 2.0);
    vadd(a, a, out, 0);
    vsub(a, a, out, 0);
    EXPECT_EQ(7.0, out[0]);

    const double b[3] = {0, 1, 0};
    // (1, 2, 2) x (0, 1, 0) = (2*0 - 2*1, 2*0 - 1*0, 1*1 - 2*0) = (-2, 0, 1).
    crprod(a, b, out);
    EXPECT_EQ(-2.0, out[0]);
    EXPECT_EQ(0.0, out[1]);
    EXPECT_EQ(1.0, out[2]);
}

TEST(Geometry, UnusedAngleRoutinesAgree) {
    // angle at atom 3 between atoms 1 and 2 (valijk) = angle at the middle
    // atom of 1-3-2 (bangle); dthetadr against central differences
    std::vector<double> x = {1.2, 0.3, -0.1, -0.4, 1.1, 0.5, 0.1, 0.0, 0.2};
    const double th = valijk(x.data(), 1, 2, 3);
    double th2 = 0.0;
    bangle(x.data(), 1, 3, 2, th2);
    EXPECT_NEAR_REL(th, th2, 1e-13);
    double dk[3], di[3], dj[3];
    // dthetadr writes atom 3's derivatives first (dk), then atom 1's (di) and atom 2's (dj). The
    // array d below reorders them so that d[m / 3] follows the coordinate order of x.
    dthetadr(x.data(), 1, 2, 3, th, 1.0, dk, di, dj);
    const double* d[3] = {di, dj, dk};
    for (int m = 0; m < 9; ++m) {
        const double keep = x[m];
        x[m] = keep + 1e-6;
        const double ap = valijk(x.data(), 1, 2, 3);
        x[m] = keep - 1e-6;
        const double am = valijk(x.data(), 1, 2, 3);
        x[m] = keep;
        EXPECT_NEAR_REL((ap - am) / 2e-6, d[m / 3][m % 3], 1e-8) << m;
    }
    double v[4] = {3, 0, 4, 0};
    // (3, 0, 4, 0) has length 5. vecnorm returns that length and scales v to unit length, so v[0]
    // becomes 3/5 = 0.6.
    EXPECT_EQ(5.0, vecnorm(v, 4, 1));
    EXPECT_NEAR_REL(0.6, v[0], 1e-15);
    double w[3] = {0, 3, 4};
    vsc1(w, 1.0, 2.0);
    // w = (0, 3, 4) has length 5, and the expected w[2] = 4/5 = 0.8 is the value w takes once
    // scaled to unit length.
    EXPECT_NEAR_REL(0.8, w[2], 1e-15);
}

}  // namespace
}  // namespace kevra
