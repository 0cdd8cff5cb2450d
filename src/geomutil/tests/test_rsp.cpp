// The packed symmetric eigen-solver.
#include "geomutil/rsp.hpp"

#include <gtest/gtest.h>

#include <array>    // for array
#include <cmath>    // for sqrt, ldexp
#include <random>   // for mt19937
#include <vector>   // for vector

namespace kevra {
namespace {

using Packed3 = std::array<double, 6>;
using Vectors3 = std::array<double, 9>;

// Symmetric lookup with 1-based indices: after the swap i >= j, and (3, 2) maps to 3 + 2 - 1 = 4,
// the element just before the (3, 3) diagonal.
double packed(const Packed3& a, int i, int j) {
    if (j > i) {
        std::swap(i, j);
    }
    return a[static_cast<std::size_t>(i * (i - 1) / 2 + j - 1)];
}

TEST(Rsp, MachinePrecision) {
    // 2^-52 is the spacing of doubles at 1; epseta must report the same eps, and eta = 2^-127.
    EXPECT_EQ(rsp_eps(), std::ldexp(1.0, -52));
    double eps = 0.0;
    double eta = 0.0;
    epseta(eps, eta);
    EXPECT_EQ(eps, std::ldexp(1.0, -52));
    EXPECT_EQ(eta, std::ldexp(1.0, -127));
}

TEST(Rsp, OrderOne) {
    std::array<double, 1> a = {-4.5};
    std::array<double, 1> w{};
    Vectors3 z;
    z.fill(7.0);
    // Order 1 returns the element itself as the eigenvalue and a unit vector, and zeroes the
    // input, so rsp consumes a.
    EXPECT_EQ(rsp(a, 1, 1, w, z), 0);
    EXPECT_EQ(w[0], -4.5);
    EXPECT_EQ(z[0], 1.0);
    EXPECT_EQ(a[0], 0.0);
}

// Matrices whose eigenvectors come out exactly: only the ordering acts.
TEST(Rsp, DiagonalAndDegenerateMatrices) {
    // Exact comparisons work because these inputs are diagonal: the first case, diag(3, 1, 2),
    // sorts to 1, 2, 3 with the vectors e2, e3, e1; the last case has the tie -1, -1, where e1
    // stays before e3.
    const struct {
        Packed3 a;
        std::array<double, 3> w;
        Vectors3 z;
    } cases[] = {
        {{3, 0, 1, 0, 0, 2}, {1, 2, 3}, {0, 1, 0, 0, 0, 1, 1, 0, 0}},
        {{0, 0, 0, 0, 0, 0}, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {{2.5, 0, 2.5, 0, 0, 2.5}, {2.5, 2.5, 2.5}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {{-1, 0, 4, 0, 0, -1}, {-1, -1, 4}, {1, 0, 0, 0, 0, 1, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        Packed3 a = c.a;
        std::array<double, 3> w{};
        Vectors3 z{};
        EXPECT_EQ(rsp(a, 3, 3, w, z), 0);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(z, c.z);
    }
}

// [[2,1],[1,2]] worked through by hand: the Householder step of the reduction
// and the single QL rotation fix the signs of both vectors.
TEST(Rsp, SignsOfATwoByTwoFollowTheSteps) {
    std::array<double, 3> a = {2, 1, 2};
    std::array<double, 2> w{};
    Vectors3 z{};
    // With the third argument 1 the vectors are still returned; the indices 0, 1, 3, 4 skip the
    // slot left unused by the stride of 3.
    EXPECT_EQ(rsp(a, 2, 1, w, z), 0);
    const double r = 1.0 / std::sqrt(2.0);
    EXPECT_NEAR(w[0], 1.0, 1e-15);
    EXPECT_NEAR(w[1], 3.0, 1e-15);
    const double expected[] = {-r, r, 0, -r, -r};  // column 1, then column 2 (leading dimension 3)
    for (int k : {0, 1, 3, 4}) {
        EXPECT_NEAR(z[k], expected[k], 1e-15) << "z[" << k << "]";
    }
}

TEST(Rsp, TheInertiaStartMatrix) {
    // The diagonal is a[0], a[2] and a[5], so the trace is 1e-10 + 3e-10 + 6e-10 = 1e-9, and the
    // sum of the eigenvalues must match it; the tolerances are scaled to the tiny entries.
    Packed3 a = {1e-10, 2e-10, 3e-10, 4e-10, 5e-10, 6e-10};
    std::array<double, 3> w{};
    Vectors3 z{};
    rsp(a, 3, 3, w, z);
    EXPECT_NEAR(w[0], -1.50663263e-10, 1e-18);
    EXPECT_NEAR(w[1], -5.7396243e-12, 1e-19);
    EXPECT_NEAR(w[2], 1.15640289e-9, 1e-17);
    EXPECT_NEAR(w[0] + w[1] + w[2], 1e-9, 1e-23);
}

// Random dense and degenerate matrices: A v = w v, V orthonormal, and the
// eigenvalue-only path agrees and leaves z alone.
TEST(Rsp, EigenpairsOfRandomMatrices) {
    // The fixed seed makes all 200 trials repeatable.
    std::mt19937 gen(12345);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        Packed3 a;
        for (double& x : a) {
            x = u(gen);
        }
        // Every fourth trial replaces the random matrix with sum_k r_ik d_k r_jk, written into the
        // lower triangle with the same packed index as the lookup helper.
        if (trial % 4 == 0) {
            // R diag(2, 2, 5) R^T: a double eigenvalue in a rotated frame.
            const double c = std::cos(u(gen)), s = std::sin(u(gen));
            const double r[3][3] = {{c, -s, 0}, {s * 0.6, c * 0.6, -0.8}, {s * 0.8, c * 0.8, 0.6}};
            const double d[3] = {2, 2, 5};
            for (int i = 1; i <= 3; ++i) {
                for (int j = 1; j <= i; ++j) {
                    double sum = 0.0;
                    for (int k = 0; k < 3; ++k) {
                        sum += r[i - 1][k] * d[k] * r[j - 1][k];
                    }
                    a[static_cast<std::size_t>(i * (i - 1) / 2 + j - 1)] = sum;
                }
            }
        }
        // rsp overwrites its input, so a working copy goes in and a stays intact for the residual
        // check.
        Packed3 work = a;
        std::array<double, 3> w{};
        Vectors3 z{};
        ASSERT_EQ(rsp(work, 3, 3, w, z), 0);
        EXPECT_LE(w[0], w[1]);
        EXPECT_LE(w[1], w[2]);
        // Column j of z starts at 3(j - 1); the check computes (A z_j)_i through the symmetric
        // lookup and compares it with w_j z_ij.
        for (int j = 1; j <= 3; ++j) {
            for (int i = 1; i <= 3; ++i) {
                double av = 0.0;
                for (int k = 1; k <= 3; ++k) {
                    av += packed(a, i, k) * z[3 * (j - 1) + (k - 1)];
                }
                EXPECT_NEAR(av, w[j - 1] * z[3 * (j - 1) + (i - 1)], 1e-13) << "trial " << trial;
            }
            // The columns must be pairwise orthogonal with unit length.
            for (int m = 1; m <= 3; ++m) {
                double dot = 0.0;
                for (int k = 0; k < 3; ++k) {
                    dot += z[3 * (j - 1) + k] * z[3 * (m - 1) + k];
                }
                EXPECT_NEAR(dot, j == m ? 1.0 : 0.0, 1e-14);
            }
        }
        work = a;
        std::array<double, 3> w0{};
        Vectors3 untouched;
        untouched.fill(9.0);
        // The third argument 0 asks for eigenvalues only: the values must match the run with
        // vectors and stay sorted, and z, prefilled with 9.0, must come back untouched.
        ASSERT_EQ(rsp(work, 3, 0, w0, untouched), 0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(w0[k], w[k], 1e-13);
        }
        EXPECT_LE(w0[0], w0[1]);
        EXPECT_LE(w0[1], w0[2]);
        for (double x : untouched) {
            EXPECT_EQ(x, 9.0);
        }
    }
}

}  // namespace
}  // namespace kevra
