// Moment comparison, energy sort and Boltzmann populations of the structure set.
#include "search/ensemble_utils.hpp"

#include <cmath>    // for sqrt, exp
#include <cstddef>  // for size_t
#include <utility>  // for swap

namespace kevra {

bool equalrot(int i, int j, double thr, std::span<const double> rot) {
    const double* a = rot.data() + 3 * static_cast<std::size_t>(i);
    const double* b = rot.data() + 3 * static_cast<std::size_t>(j);
    const double d = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                               (a[2] - b[2]) * (a[2] - b[2]));
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    // The sum d + d compares the distance with the mean length: a = (10, 20, 30) and b = (10, 20,
    // 31) give d = 1, |a| + |b| ≈ 75.5 and q ≈ 0.026.
    const double q = (d + d) / (la + lb);
    return q < thr;
}

void xyzsort(int nat, int n, std::span<double> e, std::span<double> xyz) {
    if (n < 2) {
        return;
    }
    const std::size_t per = 3 * static_cast<std::size_t>(nat);
    // Slot 0 is never compared or moved. For e = (2, 1, 1) in slots 1..3, pass 1 swaps slots 1 and
    // 3, giving (1, 1, 2), and pass 2 finds slot 2 already smallest.
    for (int i = 1; i <= n - 1; ++i) {
        int k = i;
        double emin = e[i];
        for (int j = i + 1; j <= n; ++j) {
            if (e[j] <= emin) {
                k = j;
                emin = e[j];
            }
        }
        // emin already holds e[k], so the two energies trade places without a temporary, and the
        // whole block of 3 * nat coordinates follows.
        if (k != i) {
            e[k] = e[i];
            e[i] = emin;
            double* bi = xyz.data() + per * i;
            double* bk = xyz.data() + per * k;
            for (std::size_t c = 0; c < per; ++c) {
                std::swap(bi[c], bk[c]);
            }
        }
    }
}

void boltz(int n, double t, std::span<const double> e, std::span<double> p) {
    if (n <= 0) {
        return;
    }
    // At t = 298.15 K, rt ≈ 0.5925 kcal/mol, so energies 0 and 1 give populations of about 0.844
    // and 0.156.
    const double rt = double(8.31451f) * t / 4184.0;
    double z = 0.0;
    // z sums over slots 1..n only, so the populations written there add up to one.
    for (int i = 1; i <= n; ++i) {
        z += std::exp(-e[i] / rt);
    }
    for (int i = 1; i <= n; ++i) {
        p[i] = std::exp(-e[i] / rt) / z;
    }
}

}  // namespace kevra
