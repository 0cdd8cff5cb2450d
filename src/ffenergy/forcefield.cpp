// The force-field energy and gradient of one molecule, and the energy-only path.
#include "ffenergy/forcefield.hpp"

#include <cmath>      // for sqrt, acos, cos, erf
#include <stdexcept>  // for invalid_argument

#include "common/units.hpp"         // for c_pi
#include "ffenergy/bonded.hpp"      // for ff_eg, abdamp, bond_energy
#include "ffenergy/geometry.hpp"    // for valijkl, omega, vsub, impsc
#include "ffenergy/hbond.hpp"       // for eabhag, eabxag, eabh0

namespace kevra {

namespace {

/// The energy-only path switches to k (theta - theta0)^2 below this
/// (a single-precision 0.1).
constexpr double c_angleSwitchE = double(0.1f);

inline const double* pos(const double* xyz, int n) { return xyz + 3 * (n - 1); }

inline double dist2(const double* a, const double* b) {
    const double dx = a[0] - b[0];
    const double dy = a[1] - b[1];
    const double dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

inline double damp_of(const int* at, const double* xyz, int a, int b) {
    double f, df;
    abdamp(at[a - 1], at[b - 1], dist2(pos(xyz, a), pos(xyz, b)), f, df);
    return f;
}

double angle_energy(const FFData& ff, int n, const int* at, const double* xyz) {
    const int c = ff.anglat[3 * n];
    const int a = ff.anglat[3 * n + 1];
    const int b = ff.anglat[3 * n + 2];
    const double th0 = ff.anglpar[2 * n];
    const double k = ff.anglpar[2 * n + 1];
    double va[3], vb[3];
    vsub(pos(xyz, a), pos(xyz, c), va, 3);
    vsub(pos(xyz, b), pos(xyz, c), vb, 3);
    double cth;
    impsc(va, vb, cth);
    if (cth > 1.0) {
        cth = 1.0;
    } else if (cth < -1.0) {
        cth = -1.0;
    }
    const double th = std::acos(cth);
    double fa, fb, dfa, dfb;
    abdamp(at[a - 1], at[c - 1], va[0] * va[0] + va[1] * va[1] + va[2] * va[2], fa, dfa);
    abdamp(at[b - 1], at[c - 1], vb[0] * vb[0] + vb[1] * vb[1] + vb[2] * vb[2], fb, dfb);
    const double damp = fa * fb;
    double e0;
    if (c_pi - th0 < c_angleSwitchE) {
        const double dth = th - th0;
        e0 = k * (dth * dth);
    } else {
        const double dc = cth - std::cos(th0);
        e0 = k * (dc * dc);
    }
    return damp * e0;
}

/// Torsion-list entry n; `added` is false when the entry contributes nothing.
double torsion_energy(const FFData& ff, int n, const int* at, const double* xyz, bool& added) {
    const int* ta = &ff.torsat[FFData::c_torsStride * n];
    const double* tp = &ff.torspar[FFData::c_torsParStride * n];
    const int i = ta[0], j = ta[1], k = ta[2], l = ta[3];
    const int mcos = ta[4];
    const bool oop = ta[5] == 2;
    added = false;
    if (!oop && mcos < 1) {
        return 0.0;
    }
    added = true;
    // Both kinds are damped over the chain links i-j, j-k and k-l here.
    const double damp = damp_of(at, xyz, k, j) * damp_of(at, xyz, i, j) * damp_of(at, xyz, k, l);
    const double ref = tp[0];
    const double kt = tp[1];
    if (oop) {
        const double om = omega(xyz, i, j, k, l);
        double e0;
        if (tp[2] > 1e-6) {
            e0 = kt * (1.0 + std::cos(om + c_pi - ref));
        } else {
            const double dc = std::cos(om) - std::cos(ref);
            e0 = kt * (dc * dc);
        }
        return damp * e0;
    }
    const double phi = valijkl(xyz, i, j, k, l);
    const double x = phi - c_pi;
    const double ex = std::erf(x);
    const double w1 = (1.0 - ex) / 2.0;
    const double w2 = (1.0 + ex) / 2.0;
    double s = 0.0;
    for (int t = 0; t < mcos; ++t) {
        const double nt = tp[2 + 3 * t];
        const double psi = tp[3 + 3 * t];
        const double vt = tp[4 + 3 * t];
        const double alpha = nt * (phi - ref) + psi;
        const double beta = nt * (phi + ref - 2.0 * c_pi) + psi;
        s += vt * (w1 * (1.0 + std::cos(alpha)) + w2 * (1.0 + std::cos(beta)));
    }
    return kt * damp * s;
}

}  // namespace

ForceField::ForceField(const FFInput& in) : in_(in) {
    if (in_.ff == nullptr || in_.screen == nullptr) {
        throw std::invalid_argument("ForceField: term lists and screening tables are required");
    }
    const FFData& ff = *in_.ff;
    const Screening& sc = *in_.screen;
    pairs_.reserve(static_cast<std::size_t>(ff.nnci > 0 ? ff.nnci : 0));
    for (int k = 0; k < ff.nnci; ++k) {
        const int i = ff.nciat[3 * k];
        const int j = ff.nciat[3 * k + 1];
        const int cl = ff.nciat[3 * k + 2];
        const std::size_t ep = epair(in_.at[i - 1], in_.at[j - 1]);
        const double sd = sc.screenrd[cl - 1];
        const double seqq = sc.screenes[cl - 1] * in_.q[i - 1] * in_.q[j - 1];
        if (sd == 0.0 && seqq == 0.0) {
            continue;  // every term of the pair is exactly zero
        }
        pairs_.push(3 * (i - 1), 3 * (j - 1), sd, seqq,
                    in_.c6xy[(j - 1) + static_cast<std::size_t>(in_.nat) * (i - 1)],
                    in_.c8c6[ep], in_.rdamp[ep], sd * in_.reppref[ep], in_.repexp[ep]);
    }
}

void ForceField::ff_eg(const double* xyz, double& e, double* g) const {
    kevra::ff_eg(*in_.ff, in_.restraints, in_.nat, in_.at.data(), xyz, e, g);
}

void ForceField::ff_nonb(const double* xyz, double& e, double* g) const {
    if (in_.ff->nnci <= 0) {
        return;
    }
    detail::nonb_gradient(pairs_, xyz, e, g);
}

void ForceField::ff_hb(const double* xyz, double& e, double* g) const {
    const FFData& ff = *in_.ff;
    for (int k = 0; k < ff.nhb; ++k) {
        const int ia = ff.hbat[3 * k];
        const int ib = ff.hbat[3 * k + 1];
        const int ix = ff.hbat[3 * k + 2];
        const double rab = std::sqrt(dist2(pos(xyz, ia), pos(xyz, ib)));
        if (rab > c_hbCutoff) {
            continue;
        }
        if (in_.at[ix - 1] == 1) {
            eabhag(ia, ib, ix, xyz, ff.hbfac[2 * k], ff.hbfac[2 * k + 1], e, g);
        } else {
            eabxag(ia, ib, ix, xyz, ff.hbfac[2 * k], e, g);
        }
    }
}

void ForceField::ff_e(const double* xyz, double& e) const {
    const FFData& ff = *in_.ff;
    const int* at = in_.at.data();
    e = 0.0;
    // Pairs: the three terms added one by one, repulsion at every distance.
    detail::nonb_energy(pairs_, xyz, e);
    // Every hydrogen- and halogen-bond entry through the hydrogen-bond formula.
    for (int k = 0; k < ff.nhb; ++k) {
        const int ia = ff.hbat[3 * k];
        const int ib = ff.hbat[3 * k + 1];
        const int ix = ff.hbat[3 * k + 2];
        const double rab = std::sqrt(dist2(pos(xyz, ia), pos(xyz, ib)));
        double eout;
        eabh0(ia, ib, ix, rab, xyz, ff.hbfac[2 * k], ff.hbfac[2 * k + 1], eout);
        e = e + eout;
    }
    for (int n = 0; n < ff.nbond; ++n) {
        e = e + bond_energy(ff, n, xyz);
    }
    for (int n = 0; n < ff.nangl; ++n) {
        e = e + angle_energy(ff, n, at, xyz);
    }
    for (int n = 0; n < ff.ntors; ++n) {
        bool added;
        const double et = torsion_energy(ff, n, at, xyz, added);
        if (added) {
            e = e + et;
        }
    }
}

}  // namespace kevra
