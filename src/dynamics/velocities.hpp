// Starting velocities, kinetic energy and the random source of the dynamics.
#pragma once

#include <cstdint>  // for uint32_t
#include <ostream>  // for ostream
#include <random>   // for mt19937
#include <span>     // for span

namespace kevra {

/// The uniform single-precision random source of the dynamics: std::mt19937
/// with its default seed, each draw turned into a float in (0, 1] as
/// ((x >> 8) + 0.5f) * 2^-24.  One instance per process, owned by the caller;
/// never seeded from the clock, so repeated runs see the same sequence.
class UniformSource {
public:
    /// The next number of the sequence.
    float next() {
        const std::uint32_t x = gen_();
        return (static_cast<float>(x >> 8) + 0.5f) * 0x1p-24f;
    }

private:
    std::mt19937 gen_;
};

/// Kinetic energy 0.5 * sum_i mass_i |v_i|^2 (Hartree) of the velocities
/// `vel` (3 per atom, Bohr per atomic time unit) with `mass` in electron
/// masses; 0 for no atoms.
double ekinet(std::span<const double> vel, std::span<const double> mass);

/// Adds to every velocity component a random sign times
/// sqrt(2 * ekin0 / (3 * nat * mass_i)), drawing 3 * nat numbers atom by atom
/// (x, y, z); with zero velocities on entry every atom carries ekin0 / nat.
/// Writes the line "Generating uniform velocity distribution, T=" with the
/// temperature of the result to `out`.
///
/// \param[in,out] velo  3 * nat velocities (Bohr per atomic time unit)
/// \param[in] mass      nat masses in electron masses, all positive
/// \param[in] ekin0     target kinetic energy of the molecule (Hartree)
void mdinitu(std::span<double> velo, std::span<const double> mass, double ekin0,
             UniformSource& rng, std::ostream& out);

/// Rescales the velocities by sqrt(target / current), then scales the
/// hydrogens' (element 1) velocities by a factor from 0.5 upward in steps of
/// 0.0001 (at most 100,000 tries) until the temperature lies within 1 K of the
/// target; `current` receives the last temperature (K).  Nothing in the system
/// calls it.
void veloscal(std::span<const int> at, std::span<double> velo, std::span<const double> mass,
              double target, double& current);

/// An integer in 1..n from one draw of the random source (n * r truncated,
/// clamped).  Nothing in the system calls it.
int irand(int n, UniformSource& rng);

}  // namespace kevra
