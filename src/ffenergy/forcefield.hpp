// The ZELTA force-field energy and gradient of one molecule.
#pragma once

#include <span>  // for span

#include "ffenergy/bondedterms.hpp"
#include "ffenergy/ffdata.hpp"
#include "ffenergy/pairrecords.hpp"

namespace kevra {

struct Restraints;  // distance restraints, see ffenergy/restraints.hpp

/// The read-only inputs of every energy evaluation of one molecule (the
/// argument run nat, AT, Q, repexp, reppref, rdamp, c8c6, C6XY of the system,
/// plus the term lists).  All views must outlive the ForceField built on them.
struct FFInput {
    int nat = 0;
    std::span<const int> at;         ///< element numbers, nat
    std::span<const double> q;       ///< charges (e), already scaled, nat
    std::span<const double> repexp;  ///< 94 x 94, 1/Bohr, epair()
    std::span<const double> reppref; ///< 94 x 94, epair()
    std::span<const double> rdamp;   ///< 94 x 94, Bohr, epair()
    std::span<const double> c8c6;    ///< 94 x 94, epair()
    std::span<const double> c6xy;    ///< nat x nat, atomic units, (i-1) + nat*(j-1)
    const FFData* ff = nullptr;
    const Screening* screen = nullptr;
    const Restraints* restraints = nullptr;  ///< null: no restraints
};

/// Energy (Hartree) and gradient (Hartree/Bohr) of the molecule for any
/// structure.  Coordinates are 3 * nat doubles in Bohr, x, y, z of one atom
/// together.  Built once after the set-up and never written afterwards, so
/// any number of threads may evaluate one ForceField at once; evaluations
/// allocate nothing (after a thread's first, which sizes its own scratch).
class ForceField {
public:
    explicit ForceField(const FFInput& in);

    int nat() const { return in_.nat; }
    std::span<const int> at() const { return in_.at; }
    const FFInput& input() const { return in_; }

    /// Sets e and g to zero and adds the bonded terms and the restraints.
    void ff_eg(const double* xyz, double& e, double* g) const;
    /// Adds the non-covalent pair terms (every listed pair, a lone one too;
    /// repulsion below 25 Bohr); the pair energies are summed apart and added
    /// to e once.
    void ff_nonb(const double* xyz, double& e, double* g) const;
    /// Adds the hydrogen- and halogen-bond terms.  The halogen-bond numerical
    /// gradient works on a private copy; xyz is not written.
    void ff_hb(const double* xyz, double& e, double* g) const;
    /// Adds hydrogen- or halogen-bond term k (0-based) of ff_hb, which adds
    /// its energy to e in one addition (nothing when the pair is beyond the
    /// cut-off).
    void hb_term(int k, const double* xyz, double& e, double* g) const;
    /// The gradient path: ff_eg, ff_nonb, ff_hb in this order.
    void energy_gradient(const double* xyz, double& e, double* g) const {
        ff_eg(xyz, e, g);
        ff_nonb(xyz, e, g);
        ff_hb(xyz, e, g);
    }
    /// Energy only, for trial structures: sets e and adds pairs (repulsion at
    /// every distance), every hydrogen/halogen-bond entry through the
    /// hydrogen-bond formula, bonds, angles (the (theta - theta0)^2 form below
    /// pi - 0.1f) and the torsion list (out-of-plane terms damped along the
    /// chain i-j-k-l), each term added as computed; no restraints.
    void ff_e(const double* xyz, double& e) const;

    /// The bonded terms and the pairs as records (for ForceTeam).
    const detail::BondedTerms& bonded_terms() const { return bonded_; }
    const detail::NonbPairs& pair_records() const { return pairs_; }

private:
    FFInput in_;
    /// Pairs with a non-zero term, in list order (pairs whose every term is
    /// exactly zero, the screening classes 1 and 2, are left out).
    detail::NonbPairs pairs_;
    /// The bonded lists as records with their per-term constants.
    detail::BondedTerms bonded_;
};

}  // namespace kevra
