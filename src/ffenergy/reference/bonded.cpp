// Bond, angle, torsion and out-of-plane terms with their analytic gradient,
// straight from the term lists: the reference for the per-term records.
#include "ffenergy/reference/bonded.hpp"

#include <cmath>  // for pow, sqrt, acos, sin, cos, erf, exp

#include "common/units.hpp"         // for c_pi
#include "ffenergy/damping.hpp"     // for abdamp
#include "ffenergy/geometry.hpp"    // for valijkl, dphidr, omega, domegadr, vector helpers
#include "ffenergy/restraints.hpp"  // for egrestrain

namespace kevra {

namespace {

// The value is sqrt(pi): exp(-x^2)/sqrt(pi) is the derivative of (1 + erf x)/2, which gives the
// torsion weights their slope.
constexpr double c_sqrtPi = 1.7724538509055159;

inline const double* pos(const double* xyz, int n) { return xyz + 3 * (n - 1); }

inline double norm2(const double* d) { return d[0] * d[0] + d[1] * d[1] + d[2] * d[2]; }

// E = k (1 + x^a - 2 x^(a/2)) with x = r0/r is zero at r = r0 (1 + 1 - 2), and dE/dr = k a (q -
// p)/r, so t = (dE/dr)/r scales rij. Example: r0 = 2, r = 4, a = 2 give x = 0.5, p = 0.25, q =
// 0.5, E = 0.25 k and t = k/32.
void bond_term(const FFData& ff, int n, const double* xyz, double& e, double* g) {
    const int i = ff.bondat[2 * n];
    const int j = ff.bondat[2 * n + 1];
    const double r0 = ff.bondpar[3 * n];
    const double k = ff.bondpar[3 * n + 1];
    const double a = ff.bondpar[3 * n + 2];
    double rij[3];
    vsub(pos(xyz, i), pos(xyz, j), rij, 3);
    const double r2 = norm2(rij);
    const double r = std::sqrt(r2);
    const double x = r0 / r;
    const double p = std::pow(x, a);
    const double q = std::pow(x, 0.5 * a);
    e += k * (1.0 + p - 2.0 * q);
    const double t = k * a * (q - p) / r2;
    double* gi = g + 3 * (i - 1);
    double* gj = g + 3 * (j - 1);
    for (int m = 0; m < 3; ++m) {
        gi[m] += t * rij[m];
        gj[m] -= t * rij[m];
    }
}

void angle_term(const FFData& ff, int n, const int* at, const double* xyz, double& e,
                double* g) {
    // Atom c, first in the entry, is the apex; a and b are the ends, and both arms run from c.
    const int c = ff.anglat[3 * n];
    const int a = ff.anglat[3 * n + 1];
    const int b = ff.anglat[3 * n + 2];
    const double th0 = ff.anglpar[2 * n];
    const double k = ff.anglpar[2 * n + 1];
    double va[3], vb[3], nrm[3];
    vsub(pos(xyz, a), pos(xyz, c), va, 3);
    vsub(pos(xyz, b), pos(xyz, c), vb, 3);
    crprod(vb, va, nrm);
    // The 1e-14 keeps the divisions below finite when the arms are collinear and the normal
    // vanishes.
    const double rn = vlen(nrm) + 1e-14;
    double cth;
    impsc(va, vb, cth);
    // Rounding can push the cosine just past ±1, where acos would return NaN.
    if (cth > 1.0) {
        cth = 1.0;
    } else if (cth < -1.0) {
        cth = -1.0;
    }
    const double th = std::acos(cth);
    const double ra2 = norm2(va);
    const double rb2 = norm2(vb);
    double fa, dfa, fb, dfb;
    abdamp(at[a - 1], at[c - 1], ra2, fa, dfa);
    abdamp(at[b - 1], at[c - 1], rb2, fb, dfb);
    const double damp = fa * fb;
    double e0, de0;
    // A reference angle within 1e-6 of pi is held by k (theta - theta0)^2, because there the
    // cosine form would be quartic in the deviation; otherwise the form is k (cos theta - cos
    // theta0)^2. In both cases de0 is dE/dtheta.
    if (c_pi - th0 < 1e-6) {
        const double dth = th - th0;
        e0 = k * (dth * dth);
        de0 = 2.0 * k * dth;
    } else {
        const double dc = cth - std::cos(th0);
        e0 = k * (dc * dc);
        de0 = -2.0 * k * std::sin(th) * dc;
    }
    e += damp * e0;
    double ua[3], ub[3];
    crprod(va, nrm, ua);
    crprod(vb, nrm, ub);
    // |va x n| = |va| |n|, so ua has length 1/|va|: it is the gradient of theta at a,
    // perpendicular to va in the plane and scaled by de0; ub is the same at b.
    const double da = -ra2 * rn;
    const double db = rb2 * rn;
    for (int m = 0; m < 3; ++m) {
        ua[m] = de0 * ua[m] / da;
        ub[m] = de0 * ub[m] / db;
    }
    // ha and hb are the damping parts of the gradient, carried along each arm. The apex c takes
    // the negative of every contribution at a and b, since the energy does not change under
    // translation.
    const double ha = e0 * fb * dfa;
    const double hb = e0 * fa * dfb;
    double* ga = g + 3 * (a - 1);
    double* gb = g + 3 * (b - 1);
    double* gc = g + 3 * (c - 1);
    for (int m = 0; m < 3; ++m) {
        ga[m] += damp * ua[m] + ha * va[m];
        gb[m] += damp * ub[m] + hb * vb[m];
        gc[m] -= damp * (ua[m] + ub[m]) + ha * va[m] + hb * vb[m];
    }
}

void torsion_term(const FFData& ff, int n, const int* at, const double* xyz, double& e,
                  double* g) {
    const int* ta = &ff.torsat[FFData::c_torsStride * n];
    const double* tp = &ff.torspar[FFData::c_torsParStride * n];
    const int i = ta[0], j = ta[1], k = ta[2], l = ta[3];
    // At most four (n, psi, V) triples follow phi0 and kt in tp.
    const int mcos = ta[4] < 4 ? ta[4] : 4;  // the entry holds four cosine terms
    // S = D = 0: the term adds nothing.
    if (mcos < 1) {
        return;
    }
    double rij[3], rjk[3], rkl[3];
    vsub(pos(xyz, i), pos(xyz, j), rij, 3);
    vsub(pos(xyz, j), pos(xyz, k), rjk, 3);
    vsub(pos(xyz, k), pos(xyz, l), rkl, 3);
    double f1, df1, f2, df2, f3, df3;
    // The three links i-j, j-k and k-l each damp the term, and their product multiplies the
    // energy.
    abdamp(at[i - 1], at[j - 1], norm2(rij), f1, df1);
    abdamp(at[k - 1], at[j - 1], norm2(rjk), f2, df2);
    abdamp(at[k - 1], at[l - 1], norm2(rkl), f3, df3);
    const double damp = f1 * f2 * f3;
    const double phi = valijkl(xyz, i, j, k, l);
    double di[3], dj[3], dk[3], dl[3];
    dphidr(xyz, i, j, k, l, phi, di, dj, dk, dl);
    const double phi0 = tp[0];
    const double kt = tp[1];
    const double x = phi - c_pi;
    const double ex = std::erf(x);
    // w1 weights the form around phi0 for phi below pi, and w2 the mirrored form around 2 pi -
    // phi0 above it, with a smooth switch: at phi = pi both are 0.5, and at phi = pi + 2, w2 is
    // about 0.998.
    const double w1 = (1.0 - ex) / 2.0;
    const double w2 = (1.0 + ex) / 2.0;
    const double eta = std::exp(-(x * x)) / c_sqrtPi;
    double s = 0.0;
    double ds = 0.0;
    for (int t = 0; t < mcos; ++t) {
        const double nt = tp[2 + 3 * t];
        const double psi = tp[3 + 3 * t];
        const double vt = tp[4 + 3 * t];
        const double alpha = nt * (phi - phi0) + psi;
        const double beta = nt * (phi + phi0 - 2.0 * c_pi) + psi;
        const double ca = 1.0 + std::cos(alpha);
        const double cb = 1.0 + std::cos(beta);
        s += vt * (w1 * ca + w2 * cb);
        // ds is ds/dphi: w1 and w2 change by -eta and +eta, which gives eta (cb - ca), and the
        // cosines give -nt (w1 sin alpha + w2 sin beta).
        ds += vt * (eta * (cb - ca) - nt * (w1 * std::sin(alpha) + w2 * std::sin(beta)));
    }
    const double e0 = kt * s;
    e += damp * e0;
    const double gam = damp * kt * ds;
    // h1 to h3 are the derivatives of the damping product, one per link; each goes with opposite
    // signs to the two atoms of its link vector (rij = r_i - r_j, and so on).
    const double h1 = e0 * df1 * f2 * f3;
    const double h2 = e0 * f1 * df2 * f3;
    const double h3 = e0 * f1 * f2 * df3;
    double* gi = g + 3 * (i - 1);
    double* gj = g + 3 * (j - 1);
    double* gk = g + 3 * (k - 1);
    double* gl = g + 3 * (l - 1);
    for (int m = 0; m < 3; ++m) {
        gi[m] += gam * di[m] + h1 * rij[m];
        gj[m] += gam * dj[m] - h1 * rij[m] + h2 * rjk[m];
        gk[m] += gam * dk[m] - h2 * rjk[m] + h3 * rkl[m];
        gl[m] += gam * dl[m] - h3 * rkl[m];
    }
}

void outofplane_term(const FFData& ff, int n, const int* at, const double* xyz, double& e,
                     double* g) {
    const int* ta = &ff.torsat[FFData::c_torsStride * n];
    const double* tp = &ff.torspar[FFData::c_torsParStride * n];
    const int i = ta[0], j = ta[1], k = ta[2], l = ta[3];
    double rji[3], rjk[3], rjl[3];
    // All three vectors start from atom j, the centre, and the damping uses the links i-j, k-j and
    // j-l.
    vsub(pos(xyz, j), pos(xyz, i), rji, 3);
    vsub(pos(xyz, j), pos(xyz, k), rjk, 3);
    vsub(pos(xyz, j), pos(xyz, l), rjl, 3);
    double f1, df1, f2, df2, f3, df3;
    abdamp(at[i - 1], at[j - 1], norm2(rji), f1, df1);
    abdamp(at[k - 1], at[j - 1], norm2(rjk), f2, df2);
    abdamp(at[j - 1], at[l - 1], norm2(rjl), f3, df3);
    const double damp = f1 * f2 * f3;
    const double om = omega(xyz, i, j, k, l);
    double di[3], dj[3], dk[3], dl[3];
    domegadr(xyz, i, j, k, l, om, di, dj, dk, dl);
    const double om0 = tp[0];
    const double kt = tp[1];
    double e0, de0;
    // tp[2] picks the form: above 1e-6 it is kt (1 + cos(omega + pi - omega0)), zero at omega =
    // omega0; otherwise it is kt (cos omega - cos omega0)^2.
    if (tp[2] > 1e-6) {
        const double arg = om + c_pi - om0;
        e0 = kt * (1.0 + std::cos(arg));
        de0 = -kt * std::sin(arg);
    } else {
        const double dc = std::cos(om) - std::cos(om0);
        e0 = kt * (dc * dc);
        de0 = -2.0 * kt * std::sin(om) * dc;
    }
    e += damp * e0;
    const double gam = damp * de0;
    const double h1 = e0 * df1 * f2 * f3;
    const double h2 = e0 * f1 * df2 * f3;
    const double h3 = e0 * f1 * f2 * df3;
    double* gi = g + 3 * (i - 1);
    double* gj = g + 3 * (j - 1);
    double* gk = g + 3 * (k - 1);
    double* gl = g + 3 * (l - 1);
    for (int m = 0; m < 3; ++m) {
        // rji = r_j - r_i, so atom i takes -h1 rji and j takes +h1 rji, the reverse of the
        // torsion's sign pattern.
        gi[m] += gam * di[m] - h1 * rji[m];
        gj[m] += gam * dj[m] + h1 * rji[m] + h2 * rjk[m] + h3 * rjl[m];
        gk[m] += gam * dk[m] - h2 * rjk[m];
        gl[m] += gam * dl[m] - h3 * rjl[m];
    }
}

/// The energy-only path switches to k (theta - theta0)^2 below this
/// (a single-precision 0.1).
constexpr double c_angleSwitchE = double(0.1f);

// Only the damping value is returned; the derivative is computed and dropped.
inline double damp_of(const int* at, const double* xyz, int a, int b) {
    double rab[3];
    vsub(pos(xyz, a), pos(xyz, b), rab, 3);
    double f, df;
    abdamp(at[a - 1], at[b - 1], norm2(rab), f, df);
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
    // This test uses 0.1 where angle_term uses 1e-6, so for theta0 between pi - 0.1 and pi - 1e-6
    // the energy-only and gradient paths use different angle forms.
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
    const int mcos = ta[4] < 4 ? ta[4] : 4;  // the entry holds four cosine terms
    // ta[5] == 2 marks an out-of-plane entry, which is kept even when it has no cosine terms.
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

// The energy of bond_term alone, for the 0-based bond-list entry n, with the same powers and no
// gradient.
double bond_energy(const FFData& ff, int n, const double* xyz) {
    const int i = ff.bondat[2 * n];
    const int j = ff.bondat[2 * n + 1];
    const double r0 = ff.bondpar[3 * n];
    const double k = ff.bondpar[3 * n + 1];
    const double a = ff.bondpar[3 * n + 2];
    double rij[3];
    vsub(pos(xyz, i), pos(xyz, j), rij, 3);
    const double r = std::sqrt(norm2(rij));
    const double x = r0 / r;
    return k * (1.0 + std::pow(x, a) - 2.0 * std::pow(x, 0.5 * a));
}

void ff_eg(const FFData& ff, const Restraints* rs, int nat, const int* at, const double* xyz,
           double& e, double* g) {
    // e and all 3 nat entries of g are set to zero first, so this routine overwrites where ff_nonb
    // adds.
    e = 0.0;
    for (int m = 0; m < 3 * nat; ++m) {
        g[m] = 0.0;
    }
    for (int n = 0; n < ff.nbond; ++n) {
        bond_term(ff, n, xyz, e, g);
    }
    for (int n = 0; n < ff.nangl; ++n) {
        angle_term(ff, n, at, xyz, e, g);
    }
    for (int n = 0; n < ff.ntors; ++n) {
        // Entry 5 of a torsion record selects the form: 2 means out-of-plane, any other value a
        // torsion.
        if (ff.torsat[FFData::c_torsStride * n + 5] == 2) {
            outofplane_term(ff, n, at, xyz, e, g);
        } else {
            torsion_term(ff, n, at, xyz, e, g);
        }
    }
    // The restraint energy is summed apart and added last; with rs null there are no restraints,
    // and g holds only the bonded terms.
    double erest = 0.0;
    if (rs != nullptr) {
        egrestrain(*rs, xyz, g, erest);
    }
    e += erest;
}

// Adds to e without zeroing it and leaves restraints out; torsion entries that contribute nothing
// are skipped.
void bonded_energy_add(const FFData& ff, const int* at, const double* xyz, double& e) {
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
