// Principal axes and moments of inertia.
#include "geomutil/axis.hpp"

#include <gtest/gtest.h>

#include <array>   // for array
#include <cmath>   // for cos, sin
#include <random>  // for mt19937
#include <vector>  // for vector

#include "testasserts.hpp"  // for EXPECT_NEAR_REL

namespace kevra {
namespace {

using Moments = std::array<double, 3>;

// Moments of the start matrix of the inertia tensor alone.
constexpr Moments c_startMoments = {-1.50663263e-10, -5.7396243e-12, 1.15640289e-9};

void expect_start_moments(const Moments& rot) {
    // The reference values carry 9 significant digits.
    EXPECT_NEAR(rot[0], c_startMoments[0], 1e-18);
    EXPECT_NEAR(rot[1], c_startMoments[1], 1e-19);
    EXPECT_NEAR(rot[2], c_startMoments[2], 1e-17);
}

TEST(Axis, MassTable) {
    const struct {
        int z;
        double mass;
    } cases[] = {{1, 1.0079},  {6, 12.011},   {8, 15.9994}, {56, 137.33}, {57, 0.0},
                 {71, 0.0},    {72, 178.49},  {83, 208.9804}, {84, 0.0}, {101, 0.0},
                 {102, 1.0079}, {107, 0.0},   {0, 0.0},     {200, 0.0}};
    for (const auto& c : cases) {
        EXPECT_EQ(axis_mass(c.z), c.mass) << "z = " << c.z;
    }
}

TEST(Axis, StructuresWithoutMassGetTheStartMoments) {
    const struct {
        std::vector<int> at;
        std::vector<double> xyz;
    } cases[] = {
        {{6}, {1.5, -2.0, 3.25}},                        // one atom
        {{60, 90}, {1.0, 2.0, 3.0, -4.0, 0.5, 2.0}},     // masses 0
        {{}, {}},                                        // no atoms
    };
    for (const auto& c : cases) {
        std::vector<double> xyz = c.xyz;
        Moments rot{};
        axis(static_cast<int>(c.at.size()), c.at, xyz, rot);
        expect_start_moments(rot);
    }
    // One atom lands at the origin.
    std::vector<double> one = {1.5, -2.0, 3.25};
    Moments rot{};
    axis(1, std::vector<int>{6}, one, rot);
    for (double x : one) {
        EXPECT_NEAR(x, 0.0, 1e-15);
    }
}

TEST(Axis, LinearMolecule) {
    std::vector<int> at = {6, 8, 8};
    std::vector<double> xyz = {0, 0, 0, 0, 0, 2.2, 0, 0, -2.2};
    Moments rot{};
    axis(3, at, xyz, rot);
    EXPECT_NEAR(rot[0], 6.0001e-10, 1e-14);  // the start value of (z,z), not 0
    // 2 * 15.9994 * 2.2^2, shifted by the start values (below 1.2e-9)
    EXPECT_NEAR(rot[1], 154.874192, 1.2e-9);
    EXPECT_NEAR(rot[2], 154.874192, 1.2e-9);
    // The molecular axis becomes x, the axis of the smallest moment; the start
    // values tilt it by about 1e-11.
    EXPECT_NEAR(std::abs(xyz[3]), 2.2, 1e-10);
    EXPECT_NEAR(xyz[4], 0.0, 1e-10);
    EXPECT_NEAR(xyz[5], 0.0, 1e-10);
}

// Frames whose eigenvectors come out of rsp along the coordinate axes, so the
// signs are exact: with a negative determinant only the first axis is turned
// round (the structure is then never mirrored), with a positive one nothing.
TEST(Axis, SignsOfTheFrame) {
    const struct {
        std::vector<double> xyz;
        std::vector<double> frame;
    } cases[] = {
        // rsp gives (z, -y, -x): determinant -1, the first axis becomes -z
        {{0, 1, 0, 0, -1, 0, 0, 0, 2, 0, 0, -2}, {0, -1, 0, 0, 1, 0, -2, 0, 0, 2, 0, 0}},
        // rsp gives (z, -x, -y): determinant +1, kept as it is
        {{1, 0, 0, -1, 0, 0, 0, 0, 2, 0, 0, -2}, {0, -1, 0, 0, 1, 0, 2, 0, 0, -2, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<double> xyz = c.xyz;
        Moments rot{};
        axis(4, std::vector<int>(4, 6), xyz, rot);
        for (std::size_t k = 0; k < xyz.size(); ++k) {
            EXPECT_NEAR(xyz[k], c.frame[k], 1e-9) << "coordinate " << k;
        }
        EXPECT_NEAR(rot[0], 2 * 12.011, 1e-8);
    }
}

double triple(const std::vector<double>& r, int a, int b, int c, int d) {
    double u[3], v[3], w[3];
    for (int k = 0; k < 3; ++k) {
        u[k] = r[3 * b + k] - r[3 * a + k];
        v[k] = r[3 * c + k] - r[3 * a + k];
        w[k] = r[3 * d + k] - r[3 * a + k];
    }
    return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
           u[2] * (v[0] * w[1] - v[1] * w[0]);
}

// Random structures: the result is in its principal frame (centre at the
// origin, diagonal tensor holding the moments), never mirrored, and the
// moments do not depend on how the input was turned or moved.
TEST(Axis, RandomStructures) {
    std::mt19937 gen(2024);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int elements[] = {1, 6, 7, 8, 9, 16, 17, 35, 53, 102};
    for (int trial = 0; trial < 100; ++trial) {
        const int nat = 4 + trial % 9;
        std::vector<int> at(nat);
        std::vector<double> xyz(3 * nat);
        for (int i = 0; i < nat; ++i) {
            at[i] = elements[(trial + 3 * i) % 10];
            for (int k = 0; k < 3; ++k) {
                xyz[3 * i + k] = 5.0 * u(gen);
            }
        }
        std::vector<double> frame = xyz;
        Moments rot{};
        axis(nat, at, frame, rot);
        EXPECT_LE(rot[0], rot[1]);
        EXPECT_LE(rot[1], rot[2]);
        EXPECT_NEAR_REL(triple(xyz, 0, 1, 2, 3), triple(frame, 0, 1, 2, 3), 1e-12);

        double com[3] = {0, 0, 0};
        double t[6] = {0, 0, 0, 0, 0, 0};
        for (int i = 0; i < nat; ++i) {
            const double m = axis_mass(at[i]);
            const double x = frame[3 * i], y = frame[3 * i + 1], z = frame[3 * i + 2];
            com[0] += m * x;
            com[1] += m * y;
            com[2] += m * z;
            t[0] += m * (y * y + z * z);
            t[1] -= m * x * y;
            t[2] += m * (x * x + z * z);
            t[3] -= m * x * z;
            t[4] -= m * y * z;
            t[5] += m * (x * x + y * y);
        }
        // The start values of the tensor shift each moment by up to 1.2e-9 and
        // are not turned with the structure.
        const double tol = 2.5e-9 + 1e-13 * rot[2];
        for (double c : com) {
            EXPECT_NEAR(c, 0.0, 1e-11);
        }
        EXPECT_NEAR(t[0], rot[0], tol);
        EXPECT_NEAR(t[2], rot[1], tol);
        EXPECT_NEAR(t[5], rot[2], tol);
        for (int k : {1, 3, 4}) {
            EXPECT_NEAR(t[k], 0.0, tol);
        }

        // A proper rotation about a random axis and a shift.
        const double angle = 3.0 * u(gen);
        double n[3] = {u(gen), u(gen), u(gen)};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (double& c : n) {
            c /= len;
        }
        const double c = std::cos(angle), s = std::sin(angle);
        std::vector<double> turned(3 * nat);
        for (int i = 0; i < nat; ++i) {
            const double* p = &xyz[3 * i];
            const double dot = n[0] * p[0] + n[1] * p[1] + n[2] * p[2];
            const double cross[3] = {n[1] * p[2] - n[2] * p[1], n[2] * p[0] - n[0] * p[2],
                                     n[0] * p[1] - n[1] * p[0]};
            for (int k = 0; k < 3; ++k) {
                turned[3 * i + k] = p[k] * c + cross[k] * s + n[k] * dot * (1 - c) + 0.5 * (k + 1);
            }
        }
        Moments rot2{};
        axis(nat, at, turned, rot2);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(rot2[k], rot[k], tol) << "trial " << trial;
        }
    }
}

}  // namespace
}  // namespace kevra
