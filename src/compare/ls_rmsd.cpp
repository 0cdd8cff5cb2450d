// Quaternion superposition, its 4 x 4 eigensolver and the singular value
// decomposition it rests on.
#include "compare/ls_rmsd.hpp"

#include <algorithm>  // for max, min
#include <cmath>      // for abs, sqrt
#include <limits>     // for numeric_limits
#include <vector>     // for vector

namespace kevra {

namespace {

/// |a| with the sign of b; a zero b of either sign counts as positive.
double sign(double a, double b) { return b >= 0.0 ? std::abs(a) : -std::abs(a); }

/// 1-based element (i,k) of a 4 x 4 matrix.
double& at4(Mat4& m, int i, int k) { return m[static_cast<std::size_t>((i - 1) + 4 * (k - 1))]; }
// Read-only twin of at4 for const matrices, with the same column-major 1-based mapping: (2,3) maps
// to index 1 + 4*2 = 9.
double at4c(const Mat4& m, int i, int k) { return m[static_cast<std::size_t>((i - 1) + 4 * (k - 1))]; }

/// One plane rotation of givens4 in the plane (pa, pb) that annihilates
/// t(zi, zk) with the pivot t(pi, pk); c and s come back (1, 0 when skipped).
void plane_rotation(Mat4& t, int pa, int pb, int pi, int pk, int zi, int zk, double& c, double& s) {
    const double p = at4(t, pi, pk);
    const double z = at4(t, zi, zk);
    // r is the length of (p, z). After the rotation the pivot becomes r and the target becomes
    // zero. For example, p = 3 and z = 4 give r = 5, c = 0.6 and s = 0.8.
    const double r = pythag(p, z);
    c = 1.0;
    s = 0.0;
    // Pivot and target are both zero, so there is nothing to annihilate. The identity rotation is
    // reported, and c = p / r would otherwise be 0/0.
    if (r == 0.0) {
        return;
    }
    c = p / r;
    s = z / r;
    // Rows pa and pb are rotated first, then the same columns. The two-sided update keeps t
    // symmetric and keeps its eigenvalues those of s.
    for (int k = 1; k <= 4; ++k) {
        const double ra = at4(t, pa, k);
        const double rb = at4(t, pb, k);
        at4(t, pa, k) = c * ra + s * rb;
        at4(t, pb, k) = -s * ra + c * rb;
    }
    for (int i = 1; i <= 4; ++i) {
        const double ca = at4(t, i, pa);
        const double cb = at4(t, i, pb);
        at4(t, i, pa) = c * ca + s * cb;
        at4(t, i, pb) = -s * ca + c * cb;
    }
    // The rotation is built to make these exact; rounding must not leave a
    // stray entry outside the tridiagonal band.
    at4(t, pi, pk) = r;
    at4(t, pk, pi) = r;
    at4(t, zi, zk) = 0.0;
    at4(t, zk, zi) = 0.0;
}

}  // namespace

// The smaller magnitude is divided by the larger, so q <= 1 and q*q cannot overflow. For a = 3e200
// and b = 4e200 the second branch gives q = 0.75 and 4e200 * 1.25 = 5e200, where a*a alone would
// overflow.
double pythag(double a, double b) {
    const double absa = std::abs(a);
    const double absb = std::abs(b);
    if (absa > absb) {
        const double q = absb / absa;
        return absa * std::sqrt(1.0 + q * q);
    }
    // Only a = b = 0 reaches this test with absb zero, and it returns 0 instead of dividing 0 by
    // 0.
    if (absb == 0.0) {
        return 0.0;
    }
    const double q = absa / absb;
    return absb * std::sqrt(1.0 + q * q);
}

void rotation_matrix(const std::array<double, 4>& q, Mat3& u) {
    const double q1 = q[0], q2 = q[1], q3 = q[2], q4 = q[3];
    // b0 is shared by the three diagonal entries. For a unit quaternion, u(1,1) = q1^2 + q2^2 -
    // q3^2 - q4^2. The identity quaternion (1,0,0,0) gives b0 = 1 and u = identity.
    const double b0 = 2.0 * q1 * q1 - 1.0;
    // Column by column: u[(i-1) + 3(k-1)].
    u[0] = b0 + 2.0 * q2 * q2;
    u[1] = 2.0 * (q2 * q3 + q1 * q4);
    u[2] = 2.0 * (q2 * q4 - q1 * q3);
    u[3] = 2.0 * (q2 * q3 - q1 * q4);
    u[4] = b0 + 2.0 * q3 * q3;
    u[5] = 2.0 * (q3 * q4 + q1 * q2);
    u[6] = 2.0 * (q2 * q4 + q1 * q3);
    u[7] = 2.0 * (q3 * q4 - q1 * q2);
    u[8] = b0 + 2.0 * q4 * q4;
}

void givens4(const Mat4& s, Mat4& t, Mat4& v) {
    t = s;
    double c1 = 1.0, s1 = 0.0, c2 = 1.0, s2 = 0.0, c3 = 1.0, s3 = 0.0;
    // The first rotation, in plane (3,4), zeroes t(4,1) against t(3,1). The second, in plane
    // (2,3), zeroes t(3,1) against t(2,1). The third, in plane (3,4), zeroes t(4,2) against
    // t(3,2). Each later rotation only mixes entries that are already zero in the places cleared
    // before, so the three zeros (and their mirrors) remain.
    plane_rotation(t, 3, 4, 3, 1, 4, 1, c1, s1);
    plane_rotation(t, 2, 3, 2, 1, 3, 1, c2, s2);
    plane_rotation(t, 3, 4, 3, 2, 4, 2, c3, s3);

    // v is the product of the three rotations written out in closed form. Row and column 1 stay
    // the unit vector because no rotation uses index 1.
    v.fill(0.0);
    at4(v, 1, 1) = 1.0;
    at4(v, 2, 2) = c2;
    at4(v, 2, 3) = -s2 * c3;
    at4(v, 2, 4) = s2 * s3;
    at4(v, 3, 2) = c1 * s2;
    at4(v, 3, 3) = c1 * c2 * c3 - s1 * s3;
    at4(v, 3, 4) = -c1 * c2 * s3 - s1 * c3;
    at4(v, 4, 2) = s1 * s2;
    at4(v, 4, 3) = s1 * c2 * c3 + c1 * s3;
    at4(v, 4, 4) = c1 * c3 - s1 * c2 * s3;
}

void dstmev(const Mat4& a, double& lambda, std::array<double, 4>& evec) {
    Mat4 t{};
    Mat4 v{};
    givens4(a, t, v);

    // g is the smallest Gershgorin lower bound of the tridiagonal t, so every eigenvalue is >= g.
    // After the shift t is positive semidefinite, its singular values equal its eigenvalues, and
    // the largest singular value marks the largest eigenvalue.
    const double g = std::min({at4(t, 1, 1) - std::abs(at4(t, 1, 2)),
                               at4(t, 2, 2) - std::abs(at4(t, 2, 1)) - std::abs(at4(t, 2, 3)),
                               at4(t, 3, 3) - std::abs(at4(t, 3, 2)) - std::abs(at4(t, 3, 4)),
                               at4(t, 4, 4) - std::abs(at4(t, 4, 3))});
    for (int i = 1; i <= 4; ++i) {
        at4(t, i, i) -= g;
    }

    std::array<double, 4> sw{};
    Mat4 sv{};
    std::array<double, 8> rv1{};
    // svdcmp replaces t with U and fills sv with V. The columns of V are eigenvectors of the
    // shifted t, and the unsorted values land in sw.
    svdcmp(4, t, 4, 4, sw, sv, rv1);

    int max_loc = 1;
    double best = -std::numeric_limits<double>::infinity();
    // A NaN singular value never compares greater, so if every value is NaN, column 1 is taken.
    for (int k = 1; k <= 4; ++k) {
        if (sw[static_cast<std::size_t>(k - 1)] > best) {
            best = sw[static_cast<std::size_t>(k - 1)];
            max_loc = k;
        }
    }
    // Adding g back undoes the shift, giving the eigenvalue of the unshifted matrix.
    lambda = sw[static_cast<std::size_t>(max_loc - 1)] + g;
    // The eigenvector of t is mapped back to the basis of a: evec = v * sv(:, max_loc). Both
    // factors are orthogonal, so evec has unit length.
    for (int i = 1; i <= 4; ++i) {
        double sum = 0.0;
        for (int k = 1; k <= 4; ++k) {
            sum += at4c(v, i, k) * at4c(sv, k, max_loc);
        }
        evec[static_cast<std::size_t>(i - 1)] = sum;
    }
}

void rmsd(int n, std::span<const double> x, std::span<const double> y, int option, Mat3& u,
          std::array<double, 3>& xc, std::array<double, 3>& yc, double& error, bool calc_g,
          std::span<double> g) {
    // A negative n counts as no points. The working copies let the sets be centred without
    // touching the caller's spans.
    const std::size_t np = n > 0 ? static_cast<std::size_t>(n) : 0;
    std::vector<double> xw(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(3 * np));
    std::vector<double> yw(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(3 * np));

    // With n = 0, dn is zero, so the centres and the error become 0/0.
    const double dn = static_cast<double>(n);
    double xnorm = 0.0;
    double ynorm = 0.0;
    // For each coordinate: take the mean, centre both sets, and accumulate the squared norms of
    // the centred sets, so xnorm = sum_j |x_j - xc|^2.
    for (std::size_t i = 0; i < 3; ++i) {
        double sx = 0.0;
        double sy = 0.0;
        for (std::size_t j = 0; j < np; ++j) {
            sx += xw[i + 3 * j];
            sy += yw[i + 3 * j];
        }
        xc[i] = sx / dn;
        yc[i] = sy / dn;
        for (std::size_t j = 0; j < np; ++j) {
            xw[i + 3 * j] -= xc[i];
            yw[i + 3 * j] -= yc[i];
            xnorm += xw[i + 3 * j] * xw[i + 3 * j];
            ynorm += yw[i + 3 * j] * yw[i + 3 * j];
        }
    }

    // Correlation matrix R(i,k) = sum_j x_ij y_kj.
    double r[3][3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            double sum = 0.0;
            for (std::size_t j = 0; j < np; ++j) {
                sum += xw[i + 3 * j] * yw[k + 3 * j];
            }
            r[i][k] = sum;
        }
    }

    // The symmetric 4 x 4 key matrix built from R. Its largest eigenvalue is the largest
    // correlation any rotation achieves, and its eigenvector is the optimal unit quaternion.
    Mat4 s{};
    at4(s, 1, 1) = r[0][0] + r[1][1] + r[2][2];
    at4(s, 2, 2) = r[0][0] - r[1][1] - r[2][2];
    at4(s, 3, 3) = -r[0][0] + r[1][1] - r[2][2];
    at4(s, 4, 4) = -r[0][0] - r[1][1] + r[2][2];
    at4(s, 1, 2) = at4(s, 2, 1) = r[1][2] - r[2][1];
    at4(s, 1, 3) = at4(s, 3, 1) = r[2][0] - r[0][2];
    at4(s, 1, 4) = at4(s, 4, 1) = r[0][1] - r[1][0];
    at4(s, 2, 3) = at4(s, 3, 2) = r[0][1] + r[1][0];
    at4(s, 2, 4) = at4(s, 4, 2) = r[0][2] + r[2][0];
    at4(s, 3, 4) = at4(s, 4, 3) = r[1][2] + r[2][1];

    double lambda = 0.0;
    std::array<double, 4> q{};
    dstmev(s, lambda, q);
    // Any other option leaves u as passed in, and the gradient below then uses that u.
    if (option == 1) {
        rotation_matrix(q, u);
    }

    // error^2 = (xnorm + ynorm - 2 lambda) / n. For y equal to x, R is symmetric, s has (1,0,0,0)
    // as eigenvector with eigenvalue xnorm, and the error is 0. The max with 0 stops rounding from
    // taking the root of a tiny negative.
    error = std::sqrt(std::max(0.0, xnorm + ynorm - 2.0 * lambda) / dn);

    // The gradient per point is g_j = (x_j - U^T y_j) / (n * error) on the centred sets. tmp is
    // U^T y_j because u[k + 3i] is u(k,i).
    if (calc_g && n >= 1) {
        for (std::size_t j = 0; j < np; ++j) {
            double tmp[3];
            for (std::size_t i = 0; i < 3; ++i) {
                double sum = 0.0;
                for (std::size_t k = 0; k < 3; ++k) {
                    sum += u[k + 3 * i] * yw[k + 3 * j];
                }
                tmp[i] = sum;
            }
            for (std::size_t i = 0; i < 3; ++i) {
                g[i + 3 * j] = (xw[i + 3 * j] - tmp[i]) / (dn * error);
            }
        }
    }
}

void svdcmp(int mmax, std::span<double> a_store, int m, int n, std::span<double> w_store,
            std::span<double> v_store, std::span<double> rv1_store) {
    // With n < 1, a, w, v and rv1 are left untouched.
    if (n < 1) {
        return;
    }
    // 1-based views, as the algorithm is written.
    const auto ld = static_cast<std::ptrdiff_t>(mmax);
    // Element (i,j) sits at (i-1) + (j-1)*mmax, so a call with mmax = 4 reads and writes Mat4 in
    // its own layout.
    auto a = [&](int i, int j) -> double& { return a_store[static_cast<std::size_t>((i - 1) + (j - 1) * ld)]; };
    auto v = [&](int i, int j) -> double& { return v_store[static_cast<std::size_t>((i - 1) + (j - 1) * ld)]; };
    auto w = [&](int i) -> double& { return w_store[static_cast<std::size_t>(i - 1)]; };
    auto rv1 = [&](int i) -> double& { return rv1_store[static_cast<std::size_t>(i - 1)]; };

    double g = 0.0, scale = 0.0, anorm = 0.0;
    double f = 0.0, h = 0.0, s = 0.0;
    int l = 0;

    // Householder reduction to bidiagonal form.
    for (int i = 1; i <= n; ++i) {
        l = i + 1;
        // rv1(i) receives the superdiagonal left by the row transform of step i-1. rv1(1) is 0
        // because scale and g start at zero.
        rv1(i) = scale * g;
        g = s = scale = 0.0;
        // Column Householder step. Scaling by the sum of |entries| keeps s from overflowing. g
        // takes the sign opposite to f, so f - g adds magnitudes rather than cancelling.
        if (i <= m) {
            for (int k = i; k <= m; ++k) {
                scale += std::abs(a(k, i));
            }
            if (scale != 0.0) {
                for (int k = i; k <= m; ++k) {
                    a(k, i) /= scale;
                    s += a(k, i) * a(k, i);
                }
                f = a(i, i);
                g = -sign(std::sqrt(s), f);
                h = f * g - s;
                a(i, i) = f - g;
                for (int j = l; j <= n; ++j) {
                    s = 0.0;
                    for (int k = i; k <= m; ++k) {
                        s += a(k, i) * a(k, j);
                    }
                    f = s / h;
                    for (int k = i; k <= m; ++k) {
                        a(k, j) += f * a(k, i);
                    }
                }
                for (int k = i; k <= m; ++k) {
                    a(k, i) *= scale;
                }
            }
        }
        w(i) = scale * g;
        g = s = scale = 0.0;
        // Row Householder step on row i to the right of the diagonal; its scale * g becomes
        // rv1(i+1) on the next pass.
        if (i <= m && i != n) {
            for (int k = l; k <= n; ++k) {
                scale += std::abs(a(i, k));
            }
            if (scale != 0.0) {
                for (int k = l; k <= n; ++k) {
                    a(i, k) /= scale;
                    s += a(i, k) * a(i, k);
                }
                f = a(i, l);
                g = -sign(std::sqrt(s), f);
                h = f * g - s;
                a(i, l) = f - g;
                for (int k = l; k <= n; ++k) {
                    rv1(k) = a(i, k) / h;
                }
                for (int j = l; j <= m; ++j) {
                    s = 0.0;
                    for (int k = l; k <= n; ++k) {
                        s += a(j, k) * a(i, k);
                    }
                    for (int k = l; k <= n; ++k) {
                        a(j, k) += s * rv1(k);
                    }
                }
                for (int k = l; k <= n; ++k) {
                    a(i, k) *= scale;
                }
            }
        }
        // anorm bounds the size of the bidiagonal form and is the reference of every negligibility
        // test below.
        anorm = std::max(anorm, std::abs(w(i)) + std::abs(rv1(i)));
    }

    // Accumulation of the right-hand transformations.
    for (int i = n; i >= 1; --i) {
        if (i < n) {
            if (g != 0.0) {
                for (int j = l; j <= n; ++j) {
                    v(j, i) = (a(i, j) / a(i, l)) / g;
                }
                for (int j = l; j <= n; ++j) {
                    s = 0.0;
                    for (int k = l; k <= n; ++k) {
                        s += a(i, k) * v(k, j);
                    }
                    for (int k = l; k <= n; ++k) {
                        v(k, j) += s * v(k, i);
                    }
                }
            }
            for (int j = l; j <= n; ++j) {
                v(i, j) = 0.0;
                v(j, i) = 0.0;
            }
        }
        // V is accumulated from its bottom-right corner upward. g and l here carry the values of
        // the step just done into the next, smaller i.
        v(i, i) = 1.0;
        g = rv1(i);
        l = i;
    }

    // Accumulation of the left-hand transformations.
    for (int i = std::min(m, n); i >= 1; --i) {
        l = i + 1;
        g = w(i);
        for (int j = l; j <= n; ++j) {
            a(i, j) = 0.0;
        }
        // A zero singular value gives a zero column of U, apart from the 1 added on the diagonal
        // below.
        if (g != 0.0) {
            g = 1.0 / g;
            for (int j = l; j <= n; ++j) {
                s = 0.0;
                for (int k = l; k <= m; ++k) {
                    s += a(k, i) * a(k, j);
                }
                f = (s / a(i, i)) * g;
                for (int k = i; k <= m; ++k) {
                    a(k, j) += f * a(k, i);
                }
            }
            for (int j = i; j <= m; ++j) {
                a(j, i) *= g;
            }
        } else {
            for (int j = i; j <= m; ++j) {
                a(j, i) = 0.0;
            }
        }
        a(i, i) += 1.0;
    }

    // A value is negligible when adding it to anorm changes nothing; this is
    // the algorithm's only convergence test and must stay an exact compare.
    auto negligible = [&](double value) {
        return std::abs(value) + anorm == anorm;
    };

    // Diagonalisation of the bidiagonal form.
    for (int k = n; k >= 1; --k) {
        for (int its = 1;; ++its) {
            bool cancel = true;
            int nm = 0;
            // Search downward for a split. rv1(1) is 0 after the reduction and is only ever set
            // for indices of 2 or more, so the search stops at l = 1 before w(0) could be read.
            for (l = k; l >= 1; --l) {
                nm = l - 1;
                if (negligible(rv1(l))) {
                    cancel = false;
                    break;
                }
                // A negligible w(nm) means rv1(l) must be cancelled by rotations instead, so
                // cancel stays true.
                if (negligible(w(nm))) {
                    break;
                }
            }
            if (cancel) {
                double c = 0.0;
                s = 1.0;
                // Left rotations zero rv1(l..k) one by one against w(i), updating columns nm and i
                // of U.
                for (int i = l; i <= k; ++i) {
                    f = s * rv1(i);
                    rv1(i) = c * rv1(i);
                    if (negligible(f)) {
                        break;
                    }
                    g = w(i);
                    h = pythag(f, g);
                    w(i) = h;
                    h = 1.0 / h;
                    c = g * h;
                    s = -(f * h);
                    for (int j = 1; j <= m; ++j) {
                        const double yv = a(j, nm);
                        const double zv = a(j, i);
                        a(j, nm) = yv * c + zv * s;
                        a(j, i) = zv * c - yv * s;
                    }
                }
            }
            double z = w(k);
            // The value has converged. A negative one is made positive by flipping column k of V,
            // which keeps a = U diag(w) V^T.
            if (l == k) {
                if (z < 0.0) {
                    w(k) = -z;
                    for (int j = 1; j <= n; ++j) {
                        v(j, k) = -v(j, k);
                    }
                }
                break;
            }
            if (its == 30) {
                throw SvdNoConvergence();
            }
            // The shift comes from the trailing 2 x 2 block. The sweep then chases the bulge from
            // l to k with alternating right (V) and left (U) rotations.
            double x = w(l);
            nm = k - 1;
            double y = w(nm);
            g = rv1(nm);
            h = rv1(k);
            f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = pythag(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + sign(g, f))) - h)) / x;
            double c = 1.0;
            s = 1.0;
            for (int j = l; j <= nm; ++j) {
                const int i = j + 1;
                g = rv1(i);
                y = w(i);
                h = s * g;
                g = c * g;
                z = pythag(f, h);
                rv1(j) = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y = y * c;
                for (int r = 1; r <= n; ++r) {
                    const double p = v(r, j);
                    const double q = v(r, i);
                    v(r, j) = p * c + q * s;
                    v(r, i) = q * c - p * s;
                }
                z = pythag(f, h);
                w(j) = z;
                // When z is 0, c and s keep the values of the right rotation just applied.
                if (z != 0.0) {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (int r = 1; r <= m; ++r) {
                    const double p = a(r, j);
                    const double q = a(r, i);
                    a(r, j) = p * c + q * s;
                    a(r, i) = q * c - p * s;
                }
            }
            // The sweep leaves the new diagonal w(k) = x and superdiagonal rv1(k) = f and clears
            // rv1(l). The next pass repeats the split test on k.
            rv1(l) = 0.0;
            rv1(k) = f;
            w(k) = x;
        }
    }
}

}  // namespace kevra
