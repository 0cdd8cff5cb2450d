// Removal of overall motion, starting velocities and kinetic energy.
#include <array>    // for array
#include <cmath>    // for sqrt
#include <sstream>  // for ostringstream
#include <vector>   // for vector

#include "dynamics/rmrottr.hpp"
#include "dynamics/velocities.hpp"
#include "testasserts.hpp"

namespace kevra {
namespace {

// Four atoms, not coplanar, whose plain average is the origin.
const std::vector<double> c_centred = {1.0, 0.2, -0.3, -0.8, 1.1, 0.4, 0.1, -1.4, 0.9, -0.3, 0.1, -1.0};

std::vector<double> shifted(const std::vector<double>& xyz, std::array<double, 3> c) {
    std::vector<double> out = xyz;
    for (std::size_t k = 0; k < out.size(); ++k) {
        out[k] += c[k % 3];
    }
    return out;
}

std::array<double, 3> cross(std::array<double, 3> a, const double* b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Velocities are O(1); the tensor inverse and the sums lose a few ulps.
constexpr double c_tol = 1e-13;
constexpr double c_totmass = 46.07 * 1.660539e-27;

TEST(Rmrottr, UniformVelocityAboutOriginVanishes) {
    const std::array<double, 3> u = {0.3, -0.7, 0.2};
    std::vector<double> v(12);
    for (std::size_t k = 0; k < v.size(); ++k) {
        v[k] = u[k % 3];
    }
    rmrottr(c_totmass, v, c_centred);
    for (double x : v) {
        EXPECT_NEAR(0.0, x, c_tol);
    }
}

TEST(Rmrottr, UniformVelocityOffOriginLeavesRotation) {
    // L = w nat (c x u) about the origin: every atom keeps -omega x r.
    const std::array<double, 3> u = {0.3, -0.7, 0.2};
    const std::array<double, 3> c = {2.0, -1.0, 0.5};
    const std::vector<double> xyz = shifted(c_centred, c);
    std::vector<double> v(12);
    for (std::size_t k = 0; k < v.size(); ++k) {
        v[k] = u[k % 3];
    }
    std::vector<double> g = v;
    rmrottr(c_totmass, v, xyz);
    rmrottrg(g, xyz);
    // omega from T omega = L (equal weights, about the origin) by Cramer's
    // rule; every atom is left with -omega x r.
    double t[3][3] = {};
    std::array<double, 3> l = {};
    for (int i = 0; i < 4; ++i) {
        const double* r = &xyz[3 * i];
        const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                t[a][b] += (a == b ? r2 : 0.0) - r[a] * r[b];
            }
        }
        const auto rxu = cross({r[0], r[1], r[2]}, u.data());
        for (int a = 0; a < 3; ++a) {
            l[a] += rxu[a];
        }
    }
    auto det3 = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    std::array<double, 3> omega = {};
    for (int a = 0; a < 3; ++a) {
        double m[3][3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                m[i][j] = j == a ? l[i] : t[i][j];
            }
        }
        omega[a] = det3(m) / det3(t);
    }
    double norm = 0.0;
    for (int i = 0; i < 4; ++i) {
        const auto w = cross(omega, &xyz[3 * i]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(-w[k], v[3 * i + k], c_tol);
            EXPECT_NEAR(g[3 * i + k], v[3 * i + k], c_tol);  // the weight cancels
            norm += v[3 * i + k] * v[3 * i + k];
        }
    }
    EXPECT_GT(norm, 1e-3);
}

TEST(Rmrottr, RigidRotation) {
    const std::array<double, 3> omega = {0.4, -0.2, 0.9};
    const std::array<double, 3> c = {1.5, 0.5, -2.0};
    for (bool centred : {true, false}) {
        SCOPED_TRACE(centred ? "centred" : "off the origin");
        const std::vector<double> xyz = centred ? c_centred : shifted(c_centred, c);
        std::vector<double> v(12);
        for (int i = 0; i < 4; ++i) {
            const auto w = cross(omega, &xyz[3 * i]);
            for (int k = 0; k < 3; ++k) {
                v[3 * i + k] = w[k];
            }
        }
        rmrottr(c_totmass, v, xyz);
        // Off the origin every atom is left with -omega x c.
        const auto left = cross(omega, c.data());
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(centred ? 0.0 : -left[k], v[3 * i + k], c_tol);
            }
        }
    }
}

TEST(Rmrottr, SingularTensorRemovesTranslationOnly) {
    // Atoms on the z axis: no inverse; only the mean velocity goes.
    const std::vector<double> xyz = {0.0, 0.0, -1.0, 0.0, 0.0, 1.2};
    std::vector<double> v = {1.0, 2.0, 3.0, 3.0, 0.0, 1.0};
    rmrottr(c_totmass, v, xyz);
    const std::vector<double> want = {-1.0, 1.0, 1.0, 1.0, -1.0, -1.0};
    for (std::size_t k = 0; k < v.size(); ++k) {
        EXPECT_EQ(want[k], v[k]) << k;
    }
    std::vector<double> empty;
    rmrottr(c_totmass, empty, empty);  // no atoms: nothing happens
}

TEST(Mdinitu, EveryAtomGetsItsShare) {
    const std::vector<double> mass = {1.0079 * 1822.8885, 12.011 * 1822.8885, 15.9994 * 1822.8885};
    const double ekin0 = 4.750222956317884e-06 * 200.0 * 3.0;
    std::vector<double> v1(9, 0.0);
    std::vector<double> v2(9, 0.0);
    std::ostringstream out1, out2;
    UniformSource rng1, rng2;
    mdinitu(v1, mass, ekin0, rng1, out1);
    mdinitu(v2, mass, ekin0, rng2, out2);
    EXPECT_EQ(v1, v2);
    EXPECT_EQ(out1.str(), out2.str());
    EXPECT_EQ(0u, out1.str().find(" Generating uniform velocity distribution, T="));
    for (int i = 0; i < 3; ++i) {
        const double s = std::sqrt(2.0 * ekin0 / (9.0 * mass[i]));
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR_REL(s, std::abs(v1[3 * i + k]), 1e-15);
        }
        const std::vector<double> one(v1.begin() + 3 * i, v1.begin() + 3 * i + 3);
        // ekinet of a single atom: its share ekin0 / nat.
        EXPECT_NEAR_REL(ekin0 / 3.0, ekinet(one, std::vector<double>{mass[i]}), 1e-14);
    }
    EXPECT_NEAR_REL(ekin0, ekinet(v1, mass), 1e-14);
    EXPECT_EQ(0.0, ekinet({}, {}));
}

TEST(Veloscal, HydrogensTuneTheTemperature) {
    // The rescale puts a C-H pair at the target exactly; the first try then
    // halves the hydrogen's velocity and its factor climbs from 0.5 until the
    // temperature is back within 1 K of the target, just short of 1.
    const std::vector<int> at = {6, 1};
    const std::vector<double> mass = {12.011 * 1822.8885, 1.0079 * 1822.8885};
    std::vector<double> v = {1e-4, -2e-4, 5e-5, 3e-3, 1e-3, -2e-3};
    const double kb15 = static_cast<double>(4.750223e-6f);
    auto temperature = [&](const std::vector<double>& vel) { return ekinet(vel, mass) / (kb15 * 2.0); };
    const double t_now = temperature(v);
    const double scale = std::sqrt(300.0 / t_now);
    std::vector<double> want = v;
    for (double& x : want) {
        x *= scale;
    }
    double current = t_now;
    veloscal(at, v, mass, 300.0, current);
    EXPECT_LT(std::abs(current - 300.0), 1.0);
    EXPECT_NEAR_REL(temperature(v), current, 1e-14);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(want[k], v[k]) << "carbon keeps its rescaled velocity";
        const double f = v[3 + k] / want[3 + k];
        EXPECT_GT(f, 0.998);
        EXPECT_LT(f, 1.0);
    }
}

TEST(UniformSource, DefaultSequenceInOpenUnitRange) {
    UniformSource a;
    std::mt19937 ref;
    double sum = 0.0;
    for (int k = 0; k < 1000; ++k) {
        const float r = a.next();
        EXPECT_EQ((static_cast<float>(ref() >> 8) + 0.5f) * 0x1p-24f, r);
        EXPECT_GT(r, 0.0f);
        EXPECT_LE(r, 1.0f);
        sum += r;
    }
    EXPECT_NEAR(0.5, sum / 1000.0, 0.05);
    UniformSource b;
    for (int k = 0; k < 100; ++k) {
        const int i = irand(6, b);
        EXPECT_GE(i, 1);
        EXPECT_LE(i, 6);
    }
}

}  // namespace
}  // namespace kevra
