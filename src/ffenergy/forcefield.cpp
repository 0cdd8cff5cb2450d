// The force-field energy and gradient of one molecule, and the energy-only path.
#include "ffenergy/forcefield.hpp"

#include <cmath>      // for sqrt
#include <stdexcept>  // for invalid_argument

#include "ffenergy/hbond.hpp"  // for eabhag, eabxag, eabh0

namespace kevra {

namespace {

// Atom numbers are 1-based, so atom n's x, y, z start at offset 3 * (n - 1); for example, atom 2
// starts at xyz + 3.
inline const double* pos(const double* xyz, int n) { return xyz + 3 * (n - 1); }

inline double dist2(const double* a, const double* b) {
    const double dx = a[0] - b[0];
    const double dy = a[1] - b[1];
    const double dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

// Validates the two required pointers, builds the bonded records, then turns each listed pair into
// a record with its constants folded in once, so evaluations only read them.
ForceField::ForceField(const FFInput& in) : in_(in) {
    if (in_.ff == nullptr || in_.screen == nullptr) {
        throw std::invalid_argument("ForceField: term lists and screening tables are required");
    }
    const FFData& ff = *in_.ff;
    const Screening& sc = *in_.screen;
    bonded_ = detail::BondedTerms(ff, in_.at.data());
    // Clamping at zero keeps a negative count from becoming a huge size_t reservation.
    pairs_.reserve(static_cast<std::size_t>(ff.nnci > 0 ? ff.nnci : 0));
    for (int k = 0; k < ff.nnci; ++k) {
        const int i = ff.nciat[3 * k];
        const int j = ff.nciat[3 * k + 1];
        const int cl = ff.nciat[3 * k + 2];
        // The 94 x 94 element-pair tables are looked up by the two atoms' element numbers, not
        // their atom numbers.
        const std::size_t ep = epair(in_.at[i - 1], in_.at[j - 1]);
        const double sd = sc.screenrd[cl - 1];
        // The Coulomb screening and both charges are multiplied together here, leaving one
        // constant per pair.
        const double seqq = sc.screenes[cl - 1] * in_.q[i - 1] * in_.q[j - 1];
        if (sd == 0.0 && seqq == 0.0) {
            continue;  // every term of the pair is exactly zero
        }
        // The offsets stored are coordinate offsets, not atom numbers; c6xy is read at (j-1) +
        // nat*(i-1), and the repulsion prefactor is pre-scaled by sd.
        pairs_.push(3 * (i - 1), 3 * (j - 1), sd, seqq,
                    in_.c6xy[(j - 1) + static_cast<std::size_t>(in_.nat) * (i - 1)],
                    in_.c8c6[ep], in_.rdamp[ep], sd * in_.reppref[ep], in_.repexp[ep]);
    }
}

void ForceField::ff_eg(const double* xyz, double& e, double* g) const {
    detail::bonded_eg(bonded_, in_.restraints, in_.nat, xyz, e, g);
}

void ForceField::ff_nonb(const double* xyz, double& e, double* g) const {
    // With no pairs listed, e and g are left exactly as they were.
    if (in_.ff->nnci <= 0) {
        return;
    }
    detail::nonb_gradient(pairs_, xyz, e, g);
}

void ForceField::ff_hb(const double* xyz, double& e, double* g) const {
    for (int k = 0; k < in_.ff->nhb; ++k) {
        hb_term(k, xyz, e, g);
    }
}

void ForceField::hb_term(int k, const double* xyz, double& e, double* g) const {
    const FFData& ff = *in_.ff;
    const int ia = ff.hbat[3 * k];
    const int ib = ff.hbat[3 * k + 1];
    const int ix = ff.hbat[3 * k + 2];
    const double rab = std::sqrt(dist2(pos(xyz, ia), pos(xyz, ib)));
    // A pair beyond the cut-off leaves e and g untouched.
    if (rab > c_hbCutoff) {
        return;
    }
    // Element 1 (hydrogen) as the bridging atom selects the two-strength formula; any other
    // element uses only the first strength.
    if (in_.at[ix - 1] == 1) {
        eabhag(ia, ib, ix, xyz, ff.hbfac[2 * k], ff.hbfac[2 * k + 1], e, g);
    } else {
        eabxag(ia, ib, ix, xyz, ff.hbfac[2 * k], e, g);
    }
}

void ForceField::ff_e(const double* xyz, double& e) const {
    const FFData& ff = *in_.ff;
    e = 0.0;
    // Pairs: the three terms added one by one, repulsion at every distance.
    detail::nonb_energy(pairs_, xyz, e);
    // Every hydrogen- and halogen-bond entry through the hydrogen-bond formula.
    for (int k = 0; k < ff.nhb; ++k) {
        const int ia = ff.hbat[3 * k];
        const int ib = ff.hbat[3 * k + 1];
        const int ix = ff.hbat[3 * k + 2];
        // Unlike hb_term, there is no cut-off test here: eabh0 gets rab for every entry.
        const double rab = std::sqrt(dist2(pos(xyz, ia), pos(xyz, ib)));
        double eout;
        eabh0(ia, ib, ix, rab, xyz, ff.hbfac[2 * k], ff.hbfac[2 * k + 1], eout);
        e = e + eout;
    }
    detail::bonded_e(bonded_, xyz, e);
}

}  // namespace kevra
