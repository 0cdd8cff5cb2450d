// Per-term records of the bonded lists and the bonded loop that runs on them.
// The records hold the constants of each term that depend only on its
// parameters and elements (cos of the reference angle, the choice of form);
// the loop evaluates the same arithmetic, in the same order, as the plain
// term routines (ffenergy/reference/bonded.hpp, which the tests compare it
// with), so it gives identical numbers.  The distance damping of an atom pair
// depends only on the pair's squared distance, which is the same number in
// every term that damps the pair, so it is computed once per evaluation for
// each distinct damped pair (a "link").
#pragma once

#include <cstddef>  // for size_t
#include <vector>   // for vector

#include "ffenergy/ffdata.hpp"
#include "ffenergy/termsinks.hpp"  // for PickedTerm

namespace kevra {

struct Restraints;

namespace detail {

struct BondRec {
    int i3, j3;  ///< 3 * (atom - 1)
    double r0;
    double k;
    double a;
    double ha;  ///< 0.5 * a
    double ka;  ///< k * a
};

/// A distinct atom pair damped by some angle, torsion or out-of-plane term.
struct DampLink {
    int a3, b3;
    double rr;  ///< squared damping radius of the element pair, Bohr^2
};

struct AngleRec {
    int c3, a3, b3;  ///< apex, outer atoms
    bool harmonic;   ///< pi - theta0 < 1e-6: k (theta - theta0)^2
    bool harmonic_e;  ///< the same switch of the energy-only path, pi - theta0 < 0.1f
    double th0;
    double k;
    double k2;    ///< 2 k (harmonic form)
    double mk2;   ///< -2 k (cosine form)
    double cth0;  ///< cos(theta0)
    int lka, lkb;  ///< links of the pairs (a, c) and (b, c)
};

/// A torsion with at least one cosine term, or an out-of-plane term.
struct TorsRec {
    int i3, j3, k3, l3;
    int m;         ///< cosine terms of a torsion
    bool oop;      ///< out-of-plane term
    bool cosform;  ///< out-of-plane: selector above 1e-6
    double ref;    ///< phi0 or omega0
    double kt;     ///< K
    double mkt;    ///< -K (out-of-plane cosine form)
    double mk2;    ///< -2 K (out-of-plane squared-cosine form)
    double cref;   ///< cos(omega0) (out-of-plane)
    int lk1, lk2, lk3;  ///< links of the three damped pairs
    int lk3e;           ///< third link of the energy-only path (k, l)
    double tri[12];        ///< torsion: (multiplicity, phase, barrier) per cosine term
};

/// The bonded term lists in list order, as records.
struct BondedTerms {
    std::vector<BondRec> bonds;
    std::vector<AngleRec> angles;
    std::vector<TorsRec> tors;  ///< torsions without cosine terms left out
    std::vector<DampLink> links;

    BondedTerms() = default;
    /// Builds the records of the lists of `ff` for the element numbers `at`.
    BondedTerms(const FFData& ff, const int* at);
};

/// Damping factor and derivative factor (f[0], f[1]) of one link at xyz.
void damp_link(const DampLink& k, const double* xyz, double* f);

/// Sets e to the bonded energy and g (3 * nat) to its gradient, then adds the
/// restraints (null: none); the same results as the plain kevra::ff_eg.
void bonded_eg(const BondedTerms& t, const Restraints* rs, int nat, const double* xyz,
               double& e, double* g);

/// Adds the bonded terms of the energy-only evaluation to e one by one, in
/// list order (bonds, angles, torsion list); the same results as the plain
/// kevra::bonded_energy_add.
void bonded_e(const BondedTerms& t, const double* xyz, double& e);

/// Bonded terms picked for a unit of a thread team, each list in list order.
struct BondedPicks {
    std::vector<PickedTerm> bonds, angles, tors;
};

/// The links that the picked angles and torsions use, ascending, each once.
std::vector<int> links_used(const BondedTerms& t, const BondedPicks& picks);

/// The gradient-path terms picked for a unit, bonds, angles, torsion
/// records, each list in the order given, into a sink (see
/// ffenergy/termsinks.hpp); lf holds the damping factors (2 per link) of at
/// least the links they use.  Defined for SlotSink and RecordingSink.
template <class Sink>
void bonded_picked(const BondedTerms& t, const double* lf, const double* xyz,
                   const BondedPicks& picks, Sink& k);

}  // namespace detail
}  // namespace kevra
