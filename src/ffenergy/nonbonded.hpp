// Non-covalent pair terms of the force field: screened Coulomb, damped
// dispersion (r^-6 and r^-8) and exponential repulsion over the pair list.
//
// These are the plain-table forms of the pair loop.  ForceField evaluates the
// same formulas from per-pair records built once, with identical results.
#pragma once

#include <span>  // for span

#include "ffenergy/ffdata.hpp"

namespace kevra {

/// Repulsion is evaluated by the gradient path only for r below this (Bohr).
inline constexpr double c_repulsionCutoff = 25.0;

/// The element-pair and atom-pair tables of the pair terms (the non-bonded
/// argument run): repexp (1/Bohr), reppref, rdamp (Bohr), c8c6 (Bohr^2), all
/// 94 x 94 indexed by epair(); c6xy nat x nat (atomic units), (i-1) + nat*(j-1).
struct NonbTables {
    int nat = 0;
    const int* at = nullptr;
    const double* q = nullptr;
    const double* repexp = nullptr;
    const double* reppref = nullptr;
    const double* rdamp = nullptr;
    const double* c8c6 = nullptr;
    const double* c6xy = nullptr;
};

/// Adds the pair energies (Hartree, summed apart and added to e once) and
/// their gradient (Hartree/Bohr) to e and g for all pairs of the list, in list
/// order.  Repulsion only below 25 Bohr.  An empty list leaves e and g as they are.
void ff_nonb(const FFData& ff, const Screening& sc, const NonbTables& t, const double* xyz,
             double& e, double* g);

/// Energy-only decomposition: epair_out[k] (nnci values) receives the total
/// energy of pair k and esum (3 values) the summed dispersion, Coulomb and
/// repulsion energies, set to zero first.  Repulsion at every distance.  For a
/// list of fewer than two pairs only the three sums are zeroed.
void ff_nonbe(const FFData& ff, const Screening& sc, const NonbTables& t, const double* xyz,
              std::span<double> epair_out, std::span<double, 3> esum);

}  // namespace kevra
