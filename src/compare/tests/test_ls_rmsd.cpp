// Tests of the quaternion superposition, its eigensolver and the SVD.
#include "compare/ls_rmsd.hpp"

#include <cmath>   // for sqrt, cos, sin, isnan
#include <vector>  // for vector

#include "common/fpmode.hpp"  // for set_ftz_daz
#include "testasserts.hpp"

namespace kevra {
namespace {

using Points = std::vector<double>;

const Points c_tetra = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};

/// Applies u (column-major) and a shift to every point.
Points transform(const Points& p, const Mat3& u, std::array<double, 3> t) {
    Points out(p.size());
    for (std::size_t j = 0; j < p.size() / 3; ++j) {
        for (std::size_t i = 0; i < 3; ++i) {
            out[3 * j + i] = u[i] * p[3 * j] + u[i + 3] * p[3 * j + 1] + u[i + 6] * p[3 * j + 2] + t[i];
        }
    }
    return out;
}

/// Rotation by angle phi (radians) about the unit axis (a0, a1, a2), column-major.
Mat3 axis_rotation(double a0, double a1, double a2, double phi) {
    const double c = std::cos(phi), s = std::sin(phi), t = 1.0 - c;
    return {t * a0 * a0 + c,      t * a0 * a1 + s * a2, t * a0 * a2 - s * a1,
            t * a0 * a1 - s * a2, t * a1 * a1 + c,      t * a1 * a2 + s * a0,
            t * a0 * a2 + s * a1, t * a1 * a2 - s * a0, t * a2 * a2 + c};
}

struct Fit {
    Mat3 u{};
    std::array<double, 3> xc{}, yc{};
    double error = -1.0;
};

Fit fit(const Points& x, const Points& y) {
    Fit f;
    std::vector<double> g;
    rmsd(static_cast<int>(x.size() / 3), x, y, 1, f.u, f.xc, f.yc, f.error, false, g);
    return f;
}

class LsRmsd : public ::testing::Test {
protected:
    void SetUp() override { set_ftz_daz(); }
};

TEST_F(LsRmsd, QuarterTurnAndShiftOfTheTetrahedron) {
    const Points y = {10, -5, 1, 10, -4, 1, 8, -5, 1, 10, -5, 4};
    const Fit f = fit(c_tetra, y);
    EXPECT_LT(f.error, 1e-6);
    // The centres are plain means; exact in binary up to one rounding.
    EXPECT_NEAR_REL(0.25, f.xc[0], 1e-15);
    EXPECT_NEAR_REL(0.5, f.xc[1], 1e-15);
    EXPECT_NEAR_REL(0.75, f.xc[2], 1e-15);
    EXPECT_NEAR_REL(9.5, f.yc[0], 1e-15);
    EXPECT_NEAR_REL(-4.75, f.yc[1], 1e-15);
    EXPECT_NEAR_REL(1.75, f.yc[2], 1e-15);
    // Rows (0,-1,0), (1,0,0), (0,0,1), stored column by column.
    const Mat3 expected = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (std::size_t k = 0; k < 9; ++k) {
        EXPECT_NEAR(expected[k], f.u[k], 1e-12) << "u[" << k << "]";
    }
}

TEST_F(LsRmsd, RigidMotionsGiveZero) {
    // Seven atoms of no symmetry, moved by several rotations and shifts.
    const Points x = {0.1, 0.2, -0.3, 1.5, 0.1, 0.0, 2.2, 1.3, 0.4, -0.7, 1.1, 0.9,
                      0.3, -1.4, 1.7, 3.1, -0.2, -1.1, -2.0, -0.5, 0.6};
    const struct {
        double a0, a1, a2, phi;
        std::array<double, 3> t;
    } cases[] = {
        {0, 0, 1, 0.0, {0, 0, 0}},
        {1, 0, 0, 3.14159265358979, {1, 2, 3}},
        {0.6, 0.0, 0.8, 1.234, {-40, 7.5, 0.25}},
        {0.48, 0.6, 0.64, -2.5, {1e3, -1e3, 5}},
    };
    for (const auto& c : cases) {
        const Mat3 rot = axis_rotation(c.a0, c.a1, c.a2, c.phi);
        const Fit f = fit(x, transform(x, rot, c.t));
        EXPECT_FALSE(std::isnan(f.error));
        EXPECT_LT(f.error, 1e-6) << "phi " << c.phi;
        for (std::size_t k = 0; k < 9; ++k) {
            EXPECT_NEAR(rot[k], f.u[k], 1e-9) << "phi " << c.phi << " u[" << k << "]";
        }
    }
}

TEST_F(LsRmsd, MirrorImageDoesNotSuperimposeAndSwapGivesTheSameFit) {
    Points mirror = c_tetra;
    for (std::size_t j = 0; j < 4; ++j) {
        mirror[3 * j + 2] = -mirror[3 * j + 2];
    }
    const Fit f = fit(c_tetra, mirror);
    // Reference from an independent Jacobi diagonalisation of the key matrix.
    EXPECT_NEAR_REL(0.6713023905014808, f.error, 1e-12);

    const Fit back = fit(mirror, c_tetra);
    EXPECT_NEAR_REL(f.error, back.error, 1e-12);
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(f.u[i + 3 * k], back.u[k + 3 * i], 1e-12);
        }
    }
    // The error is the RMSD of the rotated set: the fit is what it claims.
    Points moved = transform(c_tetra, f.u, {0, 0, 0});
    double sum = 0.0;
    for (std::size_t j = 0; j < 4; ++j) {
        for (std::size_t i = 0; i < 3; ++i) {
            const double ux = moved[3 * j + i] - (f.u[i] * f.xc[0] + f.u[i + 3] * f.xc[1] + f.u[i + 6] * f.xc[2]);
            const double d = ux - (mirror[3 * j + i] - f.yc[i]);
            sum += d * d;
        }
    }
    EXPECT_NEAR_REL(std::sqrt(sum / 4.0), f.error, 1e-12);
}

TEST_F(LsRmsd, DegenerateSetsAndOptions) {
    // One atom: nothing to rotate, identity and zero.
    const Fit one = fit({1.0, 2.0, 3.0}, {-4.0, 5.0, 0.5});
    EXPECT_EQ(0.0, one.error);
    EXPECT_EQ((Mat3{1, 0, 0, 0, 1, 0, 0, 0, 1}), one.u);

    // Identical sets: zero, never NaN.
    const Fit same = fit(c_tetra, c_tetra);
    EXPECT_FALSE(std::isnan(same.error));
    EXPECT_LT(same.error, 1e-7);

    // No atoms: the means divide by zero.
    const Fit none = fit({}, {});
    EXPECT_TRUE(std::isnan(none.error));
    EXPECT_TRUE(std::isnan(none.xc[0]));

    // Option other than 1 and no gradient request: caller's arrays untouched.
    Mat3 u;
    u.fill(7.0);
    std::array<double, 3> xc{}, yc{};
    double err = 0.0;
    std::vector<double> g(12, 9.0);
    rmsd(4, c_tetra, c_tetra, 2, u, xc, yc, err, false, g);
    EXPECT_EQ(7.0, u[4]);
    EXPECT_EQ(std::vector<double>(12, 9.0), g);
}

TEST_F(LsRmsd, GradientMatchesFiniteDifferences) {
    const Points x = {0.1, 0.2, -0.3, 1.5, 0.1, 0.0, 2.2, 1.3, 0.4, -0.7, 1.1, 0.9};
    const Points y = {0.0, 0.5, -0.1, 1.2, 0.4, 0.3, 2.5, 0.9, 0.0, -0.4, 1.4, 1.2};
    Mat3 u{};
    std::array<double, 3> xc{}, yc{};
    double err = 0.0;
    std::vector<double> g(12);
    rmsd(4, x, y, 1, u, xc, yc, err, true, g);
    const double h = 1e-6;
    for (std::size_t k = 0; k < 12; ++k) {
        Points xp = x, xm = x;
        xp[k] += h;
        xm[k] -= h;
        const double numeric = (fit(xp, y).error - fit(xm, y).error) / (2.0 * h);
        // Central differences of a smooth function: error O(h^2) plus rounding O(1e-10).
        EXPECT_NEAR(numeric, g[k], 1e-7) << "coordinate " << k;
    }
}

TEST(Pythag, SafeHypotenuse) {
    const struct {
        double a, b, expected;
    } cases[] = {{3, 4, 5}, {4, 3, 5}, {-3, 4, 5}, {0, 0, 0}, {0, -2, 2}, {1e200, 1e200, 1.4142135623730951e200}};
    for (const auto& c : cases) {
        EXPECT_NEAR_REL(c.expected, pythag(c.a, c.b), 1e-15) << c.a << ", " << c.b;
    }
}

TEST(Givens4, TridiagonalAndOrthogonal) {
    const Mat4 diag = {2, 0, 0, 0, 0, -1, 0, 0, 0, 0, 5, 0, 0, 0, 0, 3};
    Mat4 t{}, v{};
    givens4(diag, t, v);
    EXPECT_EQ(diag, t);
    EXPECT_EQ((Mat4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), v);

    const Mat4 s = {4, 1, -2, 0.5, 1, 3, 0.7, -1, -2, 0.7, -1, 2, 0.5, -1, 2, 0.25};
    givens4(s, t, v);
    EXPECT_EQ(s[0], t[0]);
    EXPECT_EQ(0.0, t[2]);   // T(3,1)
    EXPECT_EQ(0.0, t[3]);   // T(4,1)
    EXPECT_EQ(0.0, t[7]);   // T(4,2)
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k) {
            double back = 0.0, vvt = 0.0;
            for (int p = 0; p < 4; ++p) {
                vvt += v[i + 4 * p] * v[k + 4 * p];
                for (int q = 0; q < 4; ++q) {
                    back += v[i + 4 * p] * t[p + 4 * q] * v[k + 4 * q];
                }
            }
            EXPECT_NEAR(s[i + 4 * k], back, 1e-14) << i << "," << k;
            EXPECT_NEAR(i == k ? 1.0 : 0.0, vvt, 1e-15);
        }
    }

    // The largest eigenpair of the same matrix.
    double lambda = 0.0;
    std::array<double, 4> e{};
    dstmev(s, lambda, e);
    double norm = 0.0;
    for (int i = 0; i < 4; ++i) {
        double se = 0.0;
        for (int k = 0; k < 4; ++k) {
            se += s[i + 4 * k] * e[static_cast<std::size_t>(k)];
        }
        EXPECT_NEAR(lambda * e[static_cast<std::size_t>(i)], se, 1e-13);
        norm += e[static_cast<std::size_t>(i)] * e[static_cast<std::size_t>(i)];
    }
    EXPECT_NEAR(1.0, norm, 1e-14);
    // Trace 6.25; the largest eigenvalue exceeds the largest Rayleigh quotient
    // of a unit vector, here the 4 on the diagonal.
    EXPECT_GT(lambda, 4.0);
}

/// A 4 x 4 (or mmax x n) decomposition with the reconstruction checked.
void expect_decomposition(int mmax, int m, int n, const std::vector<double>& a0) {
    std::vector<double> a = a0, w(static_cast<std::size_t>(n)), v(static_cast<std::size_t>(mmax * n)), rv1(8);
    svdcmp(mmax, a, m, n, w, v, rv1);
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) {
            double back = 0.0;
            for (int k = 0; k < n; ++k) {
                back += a[static_cast<std::size_t>(i + mmax * k)] * w[static_cast<std::size_t>(k)] *
                        v[static_cast<std::size_t>(j + mmax * k)];
            }
            EXPECT_NEAR(a0[static_cast<std::size_t>(i + mmax * j)], back, 1e-14) << i << "," << j;
        }
    }
    for (int j = 0; j < n; ++j) {
        EXPECT_GE(w[static_cast<std::size_t>(j)], 0.0);
        for (int k = 0; k < n; ++k) {
            double utu = 0.0, vtv = 0.0;
            for (int i = 0; i < m; ++i) {
                utu += a[static_cast<std::size_t>(i + mmax * j)] * a[static_cast<std::size_t>(i + mmax * k)];
            }
            for (int i = 0; i < n; ++i) {
                vtv += v[static_cast<std::size_t>(i + mmax * j)] * v[static_cast<std::size_t>(i + mmax * k)];
            }
            EXPECT_NEAR(j == k ? 1.0 : 0.0, utu, 1e-14);
            EXPECT_NEAR(j == k ? 1.0 : 0.0, vtv, 1e-14);
        }
    }
    // Rows beyond m of a (and beyond n of v) are the caller's.
    for (int j = 0; j < n; ++j) {
        for (int i = m; i < mmax; ++i) {
            EXPECT_EQ(a0[static_cast<std::size_t>(i + mmax * j)], a[static_cast<std::size_t>(i + mmax * j)]);
        }
    }
}

TEST(Svdcmp, DiagonalMatrices) {
    const struct {
        std::array<double, 4> d;
        std::array<double, 4> w;
        double u, v;  // U = u I, V = v I
    } cases[] = {
        {{1, 2, 3, 4}, {1, 2, 3, 4}, -1, -1},
        {{-1, -2, -3, -4}, {1, 2, 3, 4}, -1, 1},
        {{4, 3, 2, 1}, {4, 3, 2, 1}, -1, -1},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, 1, 1},
    };
    for (const auto& c : cases) {
        std::array<double, 16> a{}, v{};
        for (std::size_t i = 0; i < 4; ++i) {
            a[5 * i] = c.d[i];
        }
        std::array<double, 4> w{};
        std::array<double, 8> rv1{};
        svdcmp(4, a, 4, 4, w, v, rv1);
        EXPECT_EQ(c.w, w);
        for (std::size_t k = 0; k < 16; ++k) {
            EXPECT_EQ(k % 5 == 0 ? c.u : 0.0, a[k] + 0.0) << "U[" << k << "] for d0 " << c.d[0];
            EXPECT_EQ(k % 5 == 0 ? c.v : 0.0, v[k] + 0.0) << "V[" << k << "] for d0 " << c.d[0];
        }
    }
}

TEST(Svdcmp, GeneralMatrices) {
    // Symmetric 4 x 4 of the kind the superposition passes.
    expect_decomposition(4, 4, 4, {4, 1, -2, 0.5, 1, 3, 0.7, -1, -2, 0.7, -1, 2, 0.5, -1, 2, 0.25});
    // 5 x 4 in storage of 6 rows, with sentinels in row 6.
    expect_decomposition(6, 5, 4, {1, 2, 0, -1, 3, 99, 0.5, -1, 4, 2, 1, 99, -3, 0.2, 1, 1, 0, 99,
                                   2, 2, -2, 0.7, 1.5, 99});
    // 6 x 4 with two equal columns: one singular value 0.
    expect_decomposition(6, 6, 4, {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 0, 1, 0, -1, 2, 1, 3, -1, 2, 0, 1, 1});

    // Entries that are not numbers never converge: the routine stops.
    std::vector<double> nan(16, std::nan("")), wn(4), vn(16), rv(8);
    EXPECT_THROW(svdcmp(4, nan, 4, 4, wn, vn, rv), SvdNoConvergence);

    std::vector<double> untouched = {5.0};
    std::vector<double> w = {8.0};
    svdcmp(1, untouched, 1, 0, w, untouched, w);
    EXPECT_EQ(5.0, untouched[0]);
    EXPECT_EQ(8.0, w[0]);
}

}  // namespace
}  // namespace kevra
