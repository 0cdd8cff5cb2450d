// Packed symmetric eigen-solver (EISPACK RSP scheme).
#include "geomutil/rsp.hpp"

#include <cmath>      // for abs, sqrt
#include <stdexcept>  // for invalid_argument

namespace kevra {

namespace {

// 1-based views, so that the steps read as the published algorithms.
struct Vec {
    std::span<double> v;
    // Element i (1-based) is v[i-1], so the steps keep the subscripts of the published routines.
    double& operator()(int i) const { return v[static_cast<std::size_t>(i - 1)]; }
};
struct Mat3 {
    std::span<double> v;
    double& operator()(int k, int j) const {
        // The layout is column-major with leading dimension c_rspLd whatever the order: (k, j) is
        // at 3(j-1) + k-1, so for n = 2 the columns start at indices 0 and 3.
        return v[static_cast<std::size_t>(c_rspLd * (j - 1) + (k - 1))];
    }
};

// Cache of the machine precision, shared by every rsp call: the first rsp_eps call clears g_first
// and fills g_eps.
bool g_first = true;
double g_eps = 0.0;

double machine_eps() {
    double eps = 1.0;
    // Halves eps while adding half of it still changes 1.0, and stops once eps falls below 1e-17.
    // In IEEE double arithmetic the loop ends at 2^-52.
    while (1.0 + 0.5 * eps != 1.0 && !(eps < 1e-17)) {
        eps = 0.5 * eps;
    }
    return eps;
}

}  // namespace

void epseta(double& eps, double& eta) {
    eps = machine_eps();
    eta = 1.0;
    while (0.5 * eta != 0.0 && !(eta < 1e-38)) {
        eta = 0.5 * eta;
    }
}

double rsp_eps() {
    if (g_first) {
        g_first = false;
        g_eps = machine_eps();
    }
    return g_eps;
}

void tred3(int n, std::span<double> ap, std::span<double> dp, std::span<double> ep,
           std::span<double> e2p) {
    const Vec a{ap}, d{dp}, e{ep}, e2{e2p};
    // Rows are reduced from the last to the first. iz = i(i-1)/2 is the packed offset just before
    // row i; the scaling loop leaves it on (i, l), so iz + 1 is the diagonal (i, i).
    for (int ii = 1; ii <= n; ++ii) {
        const int i = n + 1 - ii;
        const int l = i - 1;
        int iz = (i * l) / 2;
        double h = 0.0;
        // Dividing the row by the sum of its absolute values keeps the sum of squares h from
        // overflowing or underflowing.
        double scale = 0.0;
        if (l >= 1) {
            // Scale the row.
            for (int k = 1; k <= l; ++k) {
                ++iz;
                d(k) = a(iz);
                scale = scale + std::abs(d(k));
            }
        }
        // A first row or an all-zero row needs no reflection. Its sub-diagonal is 0, h stays 0,
        // and the 0 later stored on its diagonal makes trbak3 skip this row.
        if (l < 1 || scale == 0.0) {
            e(i) = 0.0;
            e2(i) = 0.0;
        } else {
            for (int k = 1; k <= l; ++k) {
                d(k) = d(k) / scale;
                h = h + d(k) * d(k);
            }
            e2(i) = scale * scale * h;
            double f = d(l);
            // g takes the sign opposite to f, so h - f*g adds magnitudes and the update d(l) = f -
            // g cannot cancel.
            double g = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
            e(i) = scale * g;
            h = h - f * g;
            d(l) = f - g;
            // The Householder vector u (row i, columns 1..l) is kept in row i's place, scaled
            // back; only its last element changes here.
            a(iz) = scale * d(l);
            if (l != 1) {
                // jk walks the packed lower triangle of the leading l x l block row by row. Each
                // off-diagonal element (j, k) is used both as (j, k) and as (k, j), so e
                // accumulates A u.
                int jk = 1;
                for (int j = 1; j <= l; ++j) {
                    f = d(j);
                    g = 0.0;
                    for (int k = 1; k <= j - 1; ++k) {
                        g = g + a(jk) * d(k);
                        e(k) = e(k) + a(jk) * f;
                        ++jk;
                    }
                    e(j) = g + a(jk) * f;
                    ++jk;
                }
                // Form p.
                f = 0.0;
                for (int j = 1; j <= l; ++j) {
                    e(j) = e(j) / h;
                    f = f + e(j) * d(j);
                }
                // With p = A u / h and hh = u.p / 2h, q = p - hh*u. The reduced matrix is then A -
                // u q^T - q u^T, updated below over the lower triangle only.
                const double hh = f / (h + h);
                // Form q.
                for (int j = 1; j <= l; ++j) {
                    e(j) = e(j) - hh * d(j);
                }
                // Form the reduced a.
                jk = 1;
                for (int j = 1; j <= l; ++j) {
                    f = d(j);
                    g = e(j);
                    for (int k = 1; k <= j; ++k) {
                        a(jk) = a(jk) - f * e(k) - g * d(k);
                        ++jk;
                    }
                }
            }
        }
        // The diagonal element is read before scale*sqrt(h) replaces it. trbak3 divides by this
        // factor twice, giving the divisor scale^2*h that matches the scaled vector stored in the
        // row.
        d(i) = a(iz + 1);
        a(iz + 1) = scale * std::sqrt(h);
    }
}

int tql2(int n, std::span<double> dp, std::span<double> ep, std::span<double> zp, double eps) {
    const Vec d{dp}, e{ep};
    const Mat3 z{zp};
    if (n <= 1) {
        return 0;
    }
    // Shifts the sub-diagonal so that e(i) couples d(i) and d(i+1). Setting e(n) = 0 then ends
    // every search for a small element.
    for (int i = 2; i <= n; ++i) {
        e(i - 1) = e(i);
    }
    double f = 0.0;
    double b = 0.0;
    e(n) = 0.0;
    for (int l = 1; l <= n; ++l) {
        int iter = 0;
        // b is the largest tolerance eps*(|d| + |e|) met so far. f collects the shifts, which are
        // added back to each eigenvalue once it has converged.
        const double h0 = eps * (std::abs(d(l)) + std::abs(e(l)));
        if (b < h0) {
            b = h0;
        }
        // Look for a small sub-diagonal element; e(n) is 0, so the search ends.
        int m = l;
        while (m < n && !(std::abs(e(m)) <= b)) {
            ++m;
        }
        if (m != l) {
            do {
                // After 30 sweeps without convergence the index l is returned, and d and z keep
                // what the sweeps produced.
                if (iter == 30) {
                    return l;
                }
                ++iter;
                // Form the shift.
                const int l1 = l + 1;
                double g = d(l);
                // The shift comes from the leading 2x2 block; the root e/(p +- r) takes the sign
                // of p, so its denominator never cancels.
                double p = (d(l1) - g) / (2.0 * e(l));
                double r = std::sqrt(p * p + 1.0);
                d(l) = p >= 0.0 ? e(l) / (p + r) : e(l) / (p - r);
                double h = g - d(l);
                for (int i = l1; i <= n; ++i) {
                    d(i) = d(i) - h;
                }
                f = f + h;
                // QL transformation.
                p = d(m);
                double c = 1.0;
                double s = 0.0;
                for (int i = m - 1; i >= l; --i) {
                    g = c * e(i);
                    h = c * p;
                    // The branch divides by the larger of |e(i)| and |p|, so c stays at most 1 and
                    // c*c + 1 cannot overflow.
                    if (std::abs(e(i)) <= std::abs(p)) {
                        c = e(i) / p;
                        r = std::sqrt(c * c + 1.0);
                        e(i + 1) = s * p * r;
                        s = c / r;
                        c = 1.0 / r;
                    } else {
                        c = p / e(i);
                        r = std::sqrt(c * c + 1.0);
                        e(i + 1) = s * e(i) * r;
                        s = 1.0 / r;
                        c = c * s;
                    }
                    p = c * d(i) - s * g;
                    d(i + 1) = h + s * (c * g + s * d(i));
                    // Form the vector.
                    for (int k = 1; k <= n; ++k) {
                        const double t = z(k, i + 1);
                        z(k, i + 1) = s * z(k, i) + c * t;
                        z(k, i) = c * z(k, i) - s * t;
                    }
                }
                e(l) = s * p;
                d(l) = c * p;
            } while (std::abs(e(l)) > b);
        }
        d(l) = d(l) + f;
    }
    // Order the eigenvalues and vectors.
    for (int ii = 2; ii <= n; ++ii) {
        const int i = ii - 1;
        int k = i;
        double p = d(i);
        for (int j = ii; j <= n; ++j) {
            if (d(j) < p) {
                k = j;
                p = d(j);
            }
        }
        if (k != i) {
            d(k) = d(i);
            d(i) = p;
            for (int j = 1; j <= n; ++j) {
                const double t = z(j, i);
                z(j, i) = z(j, k);
                z(j, k) = t;
            }
        }
    }
    return 0;
}

int tqlrat(int n, std::span<double> dp, std::span<double> e2p, double eps) {
    const Vec d{dp}, e2{e2p};
    if (n <= 1) {
        return 0;
    }
    for (int i = 2; i <= n; ++i) {
        e2(i - 1) = e2(i);
    }
    double f = 0.0;
    double b = 0.0;
    double c = 0.0;
    e2(n) = 0.0;
    for (int l = 1; l <= n; ++l) {
        int iter = 0;
        // This routine works on squared sub-diagonals: c = b^2 is compared with e2, so the search
        // needs no square roots. Unlike tql2, b and c are also refreshed when h equals b.
        double h = eps * (std::abs(d(l)) + std::sqrt(e2(l)));
        if (!(b > h)) {
            b = h;
            c = b * b;
        }
        // Look for a small squared sub-diagonal element.
        int m = l;
        while (m < n && !(e2(m) <= c)) {
            ++m;
        }
        if (m != l) {
            for (;;) {
                if (iter == 30) {
                    return l;
                }
                ++iter;
                // Form the shift.
                const int l1 = l + 1;
                double s = std::sqrt(e2(l));
                double g = d(l);
                double p = (d(l1) - g) / (s + s);
                double r = std::sqrt(p * p + 1.0);
                d(l) = p >= 0.0 ? s / (p + r) : s / (p - r);
                h = g - d(l);
                for (int i = l1; i <= n; ++i) {
                    d(i) = d(i) - h;
                }
                f = f + h;
                // Rational QL transformation.
                g = d(m);
                // A zero pivot is replaced by the tolerance b, so the divisions by g in the sweep
                // stay finite.
                if (g == 0.0) {
                    g = b;
                }
                h = g;
                s = 0.0;
                for (int i = m - 1; i >= l; --i) {
                    p = g * h;
                    r = p + e2(i);
                    e2(i + 1) = s * r;
                    s = e2(i) / r;
                    d(i + 1) = h + s * (h + d(i));
                    g = d(i) - e2(i) / g;
                    if (g == 0.0) {
                        g = b;
                    }
                    h = g * p / r;
                }
                e2(l) = s * g;
                d(l) = h;
                // Guard against underflow in the convergence test.
                if (h == 0.0 || std::abs(e2(l)) <= std::abs(c / h)) {
                    break;
                }
                e2(l) = h * e2(l);
                if (e2(l) == 0.0) {
                    break;
                }
            }
        }
        // Insert the eigenvalue among the ordered ones.
        const double p = d(l) + f;
        // d(1..l-1) already hold ascending eigenvalues, so larger ones move up one place until p
        // fits. Example: d = 1, 4 and p = 2 give 1, 2, 4.
        int i = l;
        while (i > 1 && p < d(i - 1)) {
            d(i) = d(i - 1);
            --i;
        }
        d(i) = p;
    }
    return 0;
}

void trbak3(int n, std::span<const double> ap, int m, std::span<double> zp) {
    const Mat3 z{zp};
    auto a = [&](int i) { return ap[static_cast<std::size_t>(i - 1)]; };
    if (m == 0 || n <= 1) {
        return;
    }
    for (int i = 2; i <= n; ++i) {
        const int l = i - 1;
        const int iz = (i * l) / 2;
        // h is the factor tred3 stored on the diagonal (i, i); a 0 marks a row with no reflection.
        const double h = a(iz + i);
        if (h == 0.0) {
            continue;
        }
        // Each column z_j becomes z_j - u (u.z_j) / h^2, the reflection of row i applied to the
        // first l components.
        for (int j = 1; j <= m; ++j) {
            double s = 0.0;
            for (int k = 1; k <= l; ++k) {
                s = s + a(iz + k) * z(k, j);
            }
            // Two divisions avoid a possible underflow of h*h.
            s = (s / h) / h;
            for (int k = 1; k <= l; ++k) {
                z(k, j) = z(k, j) - s * a(iz + k);
            }
        }
    }
}

int rsp(std::span<double> a, int n, int matz, std::span<double> w, std::span<double> z) {
    // The fixed work arrays and the leading dimension allow orders 0 to 3 only.
    if (n < 0 || n > c_rspLd) {
        throw std::invalid_argument("rsp: order outside 0 to 3");
    }
    const auto un = static_cast<std::size_t>(n);
    // z must reach element (n, n), which takes 3(n-1) + n values: 9 for n = 3, 5 for n = 2.
    if (a.size() < un * (un + 1) / 2 || w.size() < un ||
        (matz != 0 && n > 0 && z.size() < static_cast<std::size_t>(c_rspLd) * (un - 1) + un)) {
        throw std::invalid_argument("rsp: arrays shorter than the order needs");
    }
    const double eps = rsp_eps();
    // The sub-diagonal and its squares live in stack arrays of length 3, each viewed with n
    // elements.
    double fv1[c_rspLd] = {};
    double fv2[c_rspLd] = {};
    const std::span<double> e(fv1, un);
    const std::span<double> e2(fv2, un);

    tred3(n, a, w, e, e2);
    // For eigenvalues only, the rational QL on the squared sub-diagonal needs neither e nor z.
    if (matz == 0) {
        return tqlrat(n, w, e2, eps);
    }
    // z starts as the identity in its leading n x n block, so tql2 leaves the eigenvectors of the
    // tridiagonal matrix.
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= n; ++i) {
            z[static_cast<std::size_t>(c_rspLd * (j - 1) + (i - 1))] = 0.0;
        }
        z[static_cast<std::size_t>(c_rspLd * (j - 1) + (j - 1))] = 1.0;
    }
    const int ierr = tql2(n, w, e, z, eps);
    // A failed QL run returns without back-transformation; order 1 or below has no reflection to
    // undo.
    if (ierr != 0 || n <= 1) {
        return ierr;
    }
    trbak3(n, a, n, z);
    return 0;
}

}  // namespace kevra
