// Harmonic distance restraints between atom pairs and their energy term.
#pragma once

#include <vector>  // for vector

namespace kevra {

/// The distance restraints of a molecule (empty unless a restraint file was
/// read).  Restraint n (0-based) joins atoms restrat[2n], restrat[2n+1]
/// (1-based) with reference distance restrpar[2n] (Bohr) and force constant
/// restrpar[2n+1] (Hartree/Bohr^2).
struct Restraints {
    std::vector<int> restrat;
    std::vector<double> restrpar;
    int nrestr = 0;

    /// Capacity of the restraint list.
    static constexpr int c_maxRestraints = 10000;
};

/// Adds the gradient of E = sum k (r - r0)^2 over the restraints to g
/// (Hartree/Bohr, in/out) and sets `erest` to E (Hartree; 0 for no restraints).
/// xyz in Bohr, 3 * nat.
void egrestrain(const Restraints& rs, const double* xyz, double* g, double& erest);

}  // namespace kevra
