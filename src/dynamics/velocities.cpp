// Starting velocities and kinetic energy of the dynamics.
#include "dynamics/velocities.hpp"

#include <cmath>    // for sqrt, abs
#include <cstddef>  // for size_t
#include <vector>   // for vector

#include "common/ftn_format.hpp"  // for list_write

namespace kevra {

// Reads three components per atom at offset 3 * i, so vel needs at least 3 * mass.size() entries;
// e.g. mass 2 with v = (1, 0, 0) gives 0.5 * 2 * 1 = 1.
double ekinet(std::span<const double> vel, std::span<const double> mass) {
    double sum = 0.0;
    for (std::size_t i = 0; i < mass.size(); ++i) {
        const double* v = vel.data() + 3 * i;
        sum += mass[i] * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
    return 0.5 * sum;
}

void mdinitu(std::span<double> velo, std::span<const double> mass, double ekin0,
             UniformSource& rng, std::ostream& out) {
    const int nat = static_cast<int>(mass.size());
    // 3 * nat is formed in single precision, as the kinetic-energy share
    // always was.
    const double q = ekin0 / static_cast<double>(3.0f * static_cast<float>(nat));
    for (int i = 0; i < nat; ++i) {
        // s satisfies 0.5 * mass * s^2 = q, so each component carries the energy share q; e.g.
        // ekin0 = 3 with one atom of mass 2 gives q = 1, s = 1 and a total of 3.
        const double s = std::sqrt((q + q) / mass[i]);
        for (int k = 0; k < 3; ++k) {
            const float r = rng.next();
            const double sign = r > 0.5f ? -1.0 : 1.0;
            // Adds to what is already there, so nonzero input velocities are shifted, not
            // replaced.
            velo[3 * i + k] += sign * s;
        }
    }
    double sum = 0.0;
    for (int i = 0; i < nat; ++i) {
        const double* v = velo.data() + 3 * i;
        sum += mass[i] * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
    // Converts the kinetic energy to a temperature with the same single-precision per-atom
    // constant that veloscal uses.
    const double t = 0.5 * sum / static_cast<double>(4.750223e-6f * static_cast<float>(nat));
    out << list_write({"Generating uniform velocity distribution, T=", t});
}

void veloscal(std::span<const int> at, std::span<double> velo, std::span<const double> mass,
              double target, double& current) {
    const std::size_t nat = mass.size();
    const double scale = std::sqrt(target / current);
    // Each try rescales the hydrogens from these copies, so the factors never compound.
    std::vector<double> kept(velo.size());
    for (std::size_t k = 0; k < velo.size(); ++k) {
        velo[k] *= scale;
        kept[k] = velo[k];
    }
    const double kb15 = static_cast<double>(4.750223e-6f);
    double fac = 0.5;
    for (int iter = 0; iter < 100000; ++iter) {
        double sum = 0.0;
        for (std::size_t i = 0; i < nat; ++i) {
            if (at[i] == 1) {
                for (int k = 0; k < 3; ++k) {
                    velo[3 * i + k] = kept[3 * i + k] * fac;
                }
            }
            const double* v = velo.data() + 3 * i;
            sum += mass[i] * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        }
        current = 0.5 * sum / (kb15 * static_cast<double>(nat));
        // After 100,000 misses the velocities and current of the last try remain.
        if (std::abs(current - target) < 1.0) {
            return;
        }
        fac += static_cast<double>(0.0001f);
    }
}

int irand(int n, UniformSource& rng) {
    const float r = rng.next();
    const int k = static_cast<int>(static_cast<float>(n) * r);
    // A draw below 1/n truncates to 0; r never exceeds 1, so k is at most n; e.g. n = 10 and r =
    // 0.37 give 3.
    if (k < 1) {
        return 1;
    }
    return k > n ? n : k;
}

}  // namespace kevra
