// The bonded terms of the force field in their plain form, straight from the
// term lists: bond stretches, damped angle bends, damped torsions and
// out-of-plane terms with their gradient, and the bonded part of the
// energy-only evaluation.  ForceField runs the same arithmetic on per-term
// records (ffenergy/bondedterms.hpp); these routines are the reference the
// tests and benchmarks compare it with, and no program links them.
#pragma once

#include "ffenergy/ffdata.hpp"

namespace kevra {

struct Restraints;

/// Sets e to the bonded energy (Hartree) and g (3 * nat, Hartree/Bohr) to its
/// gradient: bonds, angles, the torsion list (torsions and out-of-plane terms)
/// and last the restraints (null: none).  xyz in Bohr, at the element numbers.
void ff_eg(const FFData& ff, const Restraints* rs, int nat, const int* at, const double* xyz,
           double& e, double* g);

/// The bonded part of the energy-only evaluation, added to e term by term:
/// bonds, angles (the (theta - theta0)^2 form below pi - 0.1f), the torsion
/// list (both kinds damped along the chain i-j-k-l).
void bonded_energy_add(const FFData& ff, const int* at, const double* xyz, double& e);

/// Energy (Hartree) of bond n of the list at the given geometry, no gradient.
double bond_energy(const FFData& ff, int n, const double* xyz);

}  // namespace kevra
