// Coordination numbers and pair C6 coefficients.
#include "ffsetup/c6pairs.hpp"

#include <cmath>    // for exp, sqrt
#include <cstddef>  // for size_t
#include <string>   // for string, to_string

#include "common/error.hpp"  // for UsageError

namespace kevra {

// Each atom's count sums a steep sigmoid over the other atoms: at r equal to the covalent-radius
// sum rco a neighbour adds 1/(1+e^0) = 0.5, at r = rco/2 it adds 1/(1+e^-16), nearly 1.
void ncoord(int nat, std::span<const double> rcovcn, std::span<const int> at,
            std::span<const double> xyz, std::span<double> cn, double rcut2) {
    for (int i = 0; i < nat; ++i) {
        double sum = 0.0;
        // Element numbers start at 1, hence the -1 into rcovcn.
        const double ri = rcovcn[at[i] - 1];
        for (int k = 0; k < nat; ++k) {
            if (k == i) {
                continue;
            }
            const double dx = xyz[3 * k] - xyz[3 * i];
            const double dy = xyz[3 * k + 1] - xyz[3 * i + 1];
            const double dz = xyz[3 * k + 2] - xyz[3 * i + 2];
            const double r2 = dx * dx + dy * dy + dz * dz;
            // Comparing squares spares a sqrt for far atoms; r2 equal to rcut2 still counts.
            if (r2 > rcut2) {
                continue;
            }
            const double r = std::sqrt(r2);
            const double rco = ri + rcovcn[at[k] - 1];
            sum += 1.0 / (1.0 + std::exp(-16.0 * (rco / r - 1.0)));
        }
        cn[i] = sum;
    }
}

// c6mem keeps the C6 of the reference pair closest in coordination numbers; its -1e99 start
// survives only when no positive reference has d below 1000.
double getc6(const Dftd3& d3, int ei, int ej, double cni, double cnj) {
    double c6mem = -1e99;
    double rsum_min = 1000.0;
    double wsum = 0.0;
    double c6sum = 0.0;
    for (int a = 1; a <= d3.nref[ei - 1]; ++a) {
        for (int b = 1; b <= d3.nref[ej - 1]; ++b) {
            const double c6 = d3.c6ref[c6ref_index(ei, ej, a, b, 1)];
            // The negated test skips NaN entries along with non-positive ones.
            if (!(c6 > 0.0)) {
                continue;
            }
            // Slots 2 and 3 of a reference hold the coordination numbers it was made for.
            const double dcni = d3.c6ref[c6ref_index(ei, ej, a, b, 2)] - cni;
            const double dcnj = d3.c6ref[c6ref_index(ei, ej, a, b, 3)] - cnj;
            const double d = dcni * dcni + dcnj * dcnj;
            if (d < rsum_min) {
                rsum_min = d;
                c6mem = c6;
            }
            // d = 0 gives weight 1, d = 1 about 0.018; very large d underflow to 0, which is why
            // the nearest-pair fallback exists.
            const double w = std::exp(-4.0 * d);
            wsum += w;
            c6sum += w * c6;
        }
    }
    return wsum > 1e-99 ? c6sum / wsum : c6mem;
}

std::vector<double> c6xy_table(const Dftd3& d3, int nat, std::span<const int> at,
                               std::span<const double> cn) {
    const auto n = static_cast<std::size_t>(nat < 0 ? 0 : nat);
    std::vector<double> c6xy(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        // j <= i includes the diagonal, each atom paired with itself.
        for (std::size_t j = 0; j <= i; ++j) {
            const double c6 = getc6(d3, at[i], at[j], cn[i], cn[j]);
            c6xy[j + n * i] = c6;
            c6xy[i + n * j] = c6;
        }
    }
    return c6xy;
}

void check_c6xy(int nat, std::span<const int> at, std::span<const double> c6xy, const std::string& file,
                std::span<const long> lines) {
    const auto n = static_cast<std::size_t>(nat < 0 ? 0 : nat);
    // Scans the same lower triangle as c6xy_table, so the -1e99 of getc6 or any value <= 0 stops
    // at the first such pair in that order.
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j <= i; ++j) {
            if (c6xy[j + n * i] > 0.0) {
                continue;
            }
            const std::string what = "no dispersion coefficient for atoms " + std::to_string(j + 1) +
                                     " and " + std::to_string(i + 1) + " (elements " +
                                     std::to_string(at[j]) + " and " + std::to_string(at[i]) +
                                     "): their coordination numbers lie too far from every reference";
            // Line numbers are used only when `lines` reaches atom i; since j <= i, lines[j] is
            // then present too. The default empty span gives UsageError.
            if (i < lines.size()) {
                throw InputError(at_line(file, lines[i],
                                         what + " (atom " + std::to_string(j + 1) + " stands on line " +
                                             std::to_string(lines[j]) + ")"));
            }
            throw UsageError(what);
        }
    }
}

}  // namespace kevra
