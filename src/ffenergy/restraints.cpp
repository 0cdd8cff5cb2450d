// Harmonic distance restraints.
#include "ffenergy/restraints.hpp"

#include <cmath>  // for sqrt

namespace kevra {

// Adds each restraint's gradient into g, which the caller must have set up, and sets erest as a
// fresh total rather than adding to it.
void egrestrain(const Restraints& rs, const double* xyz, double* g, double& erest) {
    erest = 0.0;
    for (int n = 0; n < rs.nrestr; ++n) {
        // restrat holds 1-based atom numbers, so subtracting 1 before scaling by 3 gives the
        // atom's first coordinate in xyz and g.
        const int a = 3 * (rs.restrat[2 * n] - 1);
        const int b = 3 * (rs.restrat[2 * n + 1] - 1);
        const double r0 = rs.restrpar[2 * n];
        const double k = rs.restrpar[2 * n + 1];
        const double d[3] = {xyz[a] - xyz[b], xyz[a + 1] - xyz[b + 1], xyz[a + 2] - xyz[b + 2]};
        const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const double dr = r - r0;
        erest = erest + k * (dr * dr);
        // dE/dr = 2k(r - r0), and d/r is the unit vector from b to a. With r = 5, r0 = 4 and k =
        // 0.05, t = 0.02.
        const double t = 2.0 * k * dr / r;
        for (int m = 0; m < 3; ++m) {
            g[a + m] += t * d[m];
            g[b + m] -= t * d[m];
        }
    }
}

}  // namespace kevra
