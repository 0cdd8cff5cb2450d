// The structure set of one conformer search, owned by the driver and handed
// to the force-field ensemble stage and the QM refinement.
#pragma once

#include <cstddef>  // for size_t
#include <vector>   // for vector

namespace kevra {

/// Every per-slot array is indexed by the slot number itself, slots 0 to
/// nopt + 1 (slot 0: the optimized input), so each has nopt + 2 entries.
/// A structure of slot k starts at xyznew[3 * nat * k].
struct Ensemble {
    int nat = 0;
    int nopt = 0;
    int n = 0;                   ///< current structure count
    int nlow = 0;                ///< structures less than 3 * ecut above the lowest (FF list)
    std::vector<int> at;         ///< element numbers, nat
    std::vector<double> xyz0;    ///< reference geometry as read from solvent (Bohr), 3 * nat
    std::vector<double> xyznew;  ///< structure set (Bohr), 3 * nat * (nopt + 2)
    std::vector<double> xyztmp;  ///< work copy of the set, same size
    std::vector<double> de;      ///< relative energies (kcal/mol), nopt + 2
    std::vector<double> ecnf;    ///< absolute energies (Hartree), nopt + 2
    std::vector<double> rot;     ///< moments (amu Bohr^2), 3 per slot: slot k at [3 * k]
    std::vector<int> dbl;        ///< duplicate flags (1: duplicate), nopt + 2
    std::vector<double> pop;     ///< Boltzmann populations, nopt + 2

    /// Sizes every array for `nat_` atoms and `nopt_` structures, zero-filled.
    void allocate(int nat_, int nopt_) {
        nat = nat_;
        nopt = nopt_;
        const std::size_t slots = static_cast<std::size_t>(nopt_) + 2;
        const std::size_t per = 3 * static_cast<std::size_t>(nat_);
        at.assign(nat_, 0);
        xyz0.assign(per, 0.0);
        xyznew.assign(per * slots, 0.0);
        xyztmp.assign(per * slots, 0.0);
        de.assign(slots, 0.0);
        ecnf.assign(slots, 0.0);
        rot.assign(3 * slots, 0.0);
        dbl.assign(slots, 0);
        pop.assign(slots, 0.0);
    }
    double* slot(int k) { return xyznew.data() + 3 * static_cast<std::size_t>(nat) * k; }
    const double* slot(int k) const {
        return xyznew.data() + 3 * static_cast<std::size_t>(nat) * k;
    }
};

}  // namespace kevra
