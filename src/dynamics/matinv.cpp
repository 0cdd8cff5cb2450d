// Gauss-Jordan inverse with full pivoting, double and single precision.
#include "dynamics/matinv.hpp"

#include <algorithm>  // for min, max
#include <array>      // for array
#include <cmath>      // for abs
#include <cstddef>    // for ptrdiff_t
#include <vector>     // for vector

namespace kevra {
namespace {

constexpr double c_pivotMin = 1e-12;
constexpr double c_detBound = 1e25;

/// The elimination for both element types.  T is the stored type; every
/// pivot, quotient denominator and the determinant are double.
template <typename T>
void gauss_jordan(T* a, int lda, int n, double& det) {
    det = 1.0;
    if (n < 1) {
        return;
    }
    auto at = [a, lda](int i, int j) -> T& {
        return a[static_cast<std::ptrdiff_t>(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * lda];
    };
    // The pivot lists live on the stack for the orders the system uses
    // (3 x 3 in every dynamics step); larger orders take the heap.
    constexpr int c_smallOrder = 16;
    // Both pivot lists are indexed 1..n, so each needs n + 1 entries; prow takes the first n + 1
    // and pcol the next.
    std::array<int, 2 * (c_smallOrder + 1)> small{};
    std::vector<int> large;
    int* lists = small.data();
    if (n > c_smallOrder) {
        large.resize(2 * (static_cast<std::size_t>(n) + 1));
        lists = large.data();
    }
    int* prow = lists;
    int* pcol = lists + n + 1;

    for (int k = 1; k <= n; ++k) {
        prow[k] = k;
        pcol[k] = k;
        // The search starts at the diagonal and moves only on a strictly larger magnitude. On a
        // tie the diagonal wins, and otherwise the first element found scanning row by row.
        double piv = static_cast<double>(at(k, k));
        for (int i = k; i <= n; ++i) {
            for (int j = k; j <= n; ++j) {
                const double v = static_cast<double>(at(i, j));
                if (std::abs(v) > std::abs(piv)) {
                    piv = v;
                    prow[k] = i;
                    pcol[k] = j;
                }
            }
        }
        // Moves the pivot column to column k and then the pivot row to row k. Negating what leaves
        // cancels the sign change of each interchange, so the product of the pivots stays the
        // determinant.
        if (pcol[k] > k) {
            const int jp = pcol[k];
            for (int r = 1; r <= n; ++r) {
                const T old = at(r, k);
                at(r, k) = at(r, jp);
                at(r, jp) = -old;
            }
        }
        if (prow[k] > k) {
            const int ip = prow[k];
            for (int c = 1; c <= n; ++c) {
                const T old = at(k, c);
                at(k, c) = at(ip, c);
                at(ip, c) = -old;
            }
        }
        // The test comes after the interchanges, so an abandoned matrix already carries them.
        if (std::abs(piv) < c_pivotMin) {
            det = 0.0;
            return;
        }
        // The pivot row is scaled by -1/piv first, so that adding its multiples below eliminates
        // column k. The pivot column must stay unscaled until after that loop, because it supplies
        // the multipliers.
        for (int c = 1; c <= n; ++c) {
            if (c != k) {
                at(k, c) = static_cast<T>(static_cast<double>(at(k, c)) / (-piv));
            }
        }
        for (int r = 1; r <= n; ++r) {
            if (r == k) {
                continue;
            }
            for (int c = 1; c <= n; ++c) {
                if (c != k) {
                    const T prod = at(k, c) * at(r, k);
                    at(r, c) = prod + at(r, c);
                }
            }
        }
        for (int r = 1; r <= n; ++r) {
            if (r != k) {
                at(r, k) = static_cast<T>(static_cast<double>(at(r, k)) / piv);
            }
        }
        // Bounding the running product before each multiply keeps it from overflowing: a product
        // already at 1e30 is cut to 1e25 and then multiplied by the pivot.
        det = std::max(-c_detBound, std::min(c_detBound, det)) * piv;
        at(k, k) = static_cast<T>(1.0 / piv);
    }

    // Interchanges are undone in reverse order, and on the inverse each one turns around: a column
    // interchange of stage k is undone on the rows, and a row interchange on the columns. The
    // negation now falls on what comes back. Stage n never swaps, since only one candidate
    // remains.
    for (int k = n - 1; k >= 1; --k) {
        if (pcol[k] > k) {
            const int ip = pcol[k];
            for (int c = 1; c <= n; ++c) {
                const T old = at(k, c);
                at(k, c) = -at(ip, c);
                at(ip, c) = old;
            }
        }
        if (prow[k] > k) {
            const int jp = prow[k];
            for (int r = 1; r <= n; ++r) {
                const T old = at(r, k);
                at(r, k) = -at(r, jp);
                at(r, jp) = old;
            }
        }
    }
}

}  // namespace

void dmatinv(double* a, int lda, int n, double& det) { gauss_jordan(a, lda, n, det); }

void smatinv(float* a, int lda, int n, double& det) { gauss_jordan(a, lda, n, det); }

}  // namespace kevra
