// Per-pair records of the non-covalent pair list and the pair loops that run
// on them.  The records are built once, in list order; they hold only what the
// pair formulas use and the products that the formulas form as a unit, so the
// loops give the same numbers as the formulas evaluated from the tables.
#pragma once

#include <cstddef>  // for size_t
#include <vector>   // for vector

#include "ffenergy/termsinks.hpp"  // for PickedTerm, PairListSink

namespace kevra::detail {

/// One non-covalent pair with a non-zero term.
struct NonbPair {
    int i3;       ///< 3 * (i - 1), offset of atom i in xyz and g
    int j3;       ///< 3 * (j - 1)
    double sd;    ///< screenrd of the class (0: no dispersion, no repulsion)
    double seqq;  ///< screenes * q_i * q_j (0: no Coulomb term)
    double c6;    ///< C6 of the pair (atomic units)
    double c6c8;  ///< C6 * c8c6
    double c8;    ///< c8c6 of the element pair (Bohr^2)
    double rd6;   ///< (R^2)^3 of the damping radius R (Bohr^6)
    double rd8;   ///< R^6 * R^2
    double sdrp;  ///< screenrd * reppref
    double rexp;  ///< repexp (1/Bohr)
};

/// The records in list order.
struct NonbPairs {
    std::vector<NonbPair> pairs;

    std::size_t size() const { return pairs.size(); }
    void reserve(std::size_t n) { pairs.reserve(n); }
    /// Appends one pair; rd is the damping radius (Bohr).
    void push(int i3, int j3, double sd, double seqq, double c6, double c8, double rd,
              double sdrp, double rexp);
};

/// The gradient-path pair loop: adds the summed pair energies (Hartree) to e
/// once, and the pair gradients (Hartree/Bohr) to g; repulsion below 25 Bohr.
void nonb_gradient(const NonbPairs& p, const double* xyz, double& e, double* g);

/// Number of energies the pair adds to the sum: dispersion and repulsion
/// (repulsion counted even where it is left out) unless sd is 0, Coulomb
/// unless seqq is 0.
int pair_energy_count(const NonbPair& p);

/// The pairs terms[lo..hi-1] picked for a unit of a thread team, in this
/// order, into its sink (see ffenergy/termsinks.hpp).
void pair_picked(const NonbPairs& p, const double* xyz, const std::vector<PickedTerm>& terms,
                 std::size_t lo, std::size_t hi, PairListSink& k);

/// The energy-only pair loop: adds dispersion, Coulomb and repulsion of each
/// pair to e one by one, the repulsion at every distance.
void nonb_energy(const NonbPairs& p, const double* xyz, double& e);

}  // namespace kevra::detail
