// The bonded loop on per-term records.  Each term repeats the arithmetic of
// its plain routine (reference/bonded.cpp, geometry.cpp) operation by
// operation; what is shared is only computed once (the chain vectors, normals
// and their lengths of a torsion angle and its derivatives, the sine and
// cosine of an angle).
#include "ffenergy/bondedterms.hpp"

#include <cmath>    // for pow, sqrt, acos, asin, sin, cos, erf, exp, abs
#include <map>      // for map
#include <utility>  // for pair

#include "common/units.hpp"         // for c_pi
#include "ffenergy/damping.hpp"     // for damp_r2, abdamp_r2
#include "ffenergy/geometry.hpp"    // for c_geomTol, dphidr_from
#include "ffenergy/restraints.hpp"  // for egrestrain
#include "ffenergy/termsinks.hpp"   // for DirectSink, SlotSink, RecordingSink

namespace kevra::detail {

namespace {

// Used for eta = exp(-x^2) / sqrt(pi), which is the derivative of the weight w2 = (1 + erf x) / 2
// with respect to x, and minus that of w1.
constexpr double c_sqrtPi = 1.7724538509055159;

/// The energy-only path switches to k (theta - theta0)^2 below this
/// (a single-precision 0.1).
constexpr double c_angleSwitchE = double(0.1f);

inline void sub3(const double* a, const double* b, double* c) {
    c[0] = a[0] - b[0];
    c[1] = a[1] - b[1];
    c[2] = a[2] - b[2];
}

inline void add3(const double* a, const double* b, double* c) {
    c[0] = a[0] + b[0];
    c[1] = a[1] + b[1];
    c[2] = a[2] + b[2];
}

inline double dot3(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline void cross3(const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

/// Length from a sum of squares, 0 unless it is positive.
inline double len_of(double s) { return s > 0.0 ? std::sqrt(s) : 0.0; }

/// v divided by len when len exceeds the tolerance, else v as it is.
inline void unit_copy(const double* v, double len, double* u) {
    // A vector at or below the tolerance stays unnormalised, so its dot products stay near zero
    // instead of coming from a division by a tiny length.
    if (len > c_geomTol) {
        u[0] = v[0] / len;
        u[1] = v[1] / len;
        u[2] = v[2] / len;
    } else {
        u[0] = v[0];
        u[1] = v[1];
        u[2] = v[2];
    }
}

inline void zero3(double* v) { v[0] = v[1] = v[2] = 0.0; }

template <class Sink>
void bond_eg(const BondRec& b, const double* xyz, Sink& k) {
    double rij[3];
    sub3(xyz + b.i3, xyz + b.j3, rij);
    const double r2 = dot3(rij, rij);
    const double r = std::sqrt(r2);
    // The energy k (1 + x^a - 2 x^(a/2)) with x = r0 / r is zero at r = r0 (1 + 1 - 2) and rises
    // on either side.
    const double x = b.r0 / r;
    const double p = std::pow(x, b.a);
    const double q = std::pow(x, b.ha);
    k.energy(b.k * (1.0 + p - 2.0 * q));
    // dE/dr = k a (q - p) / r; multiplied by rij / r it gives t * rij as the gradient on atom i
    // and its negative on atom j. At r = r0, t = 0.
    const double t = b.ka * (q - p) / r2;
    const double v[3] = {t * rij[0], t * rij[1], t * rij[2]};
    k.add_sub(b.i3, b.j3, v);
}

template <class Sink>
void angle_eg(const AngleRec& an, const double* lf, const double* xyz, Sink& k) {
    double va[3], vb[3], nrm[3];
    sub3(xyz + an.a3, xyz + an.c3, va);
    sub3(xyz + an.b3, xyz + an.c3, vb);
    cross3(vb, va, nrm);
    // The 1e-14 keeps the divisions by da and db finite when the three atoms are collinear and the
    // normal vanishes.
    const double rn = len_of(dot3(nrm, nrm)) + 1e-14;
    const double ra2 = dot3(va, va);
    const double rb2 = dot3(vb, vb);
    const double la = len_of(ra2);
    const double lb = len_of(rb2);
    // Zero-length arms give a cosine of 0; the clamp keeps acos defined when rounding pushes the
    // cosine just past ±1.
    double cth = la > 0.0 && lb > 0.0 ? dot3(va, vb) / (la * lb) : 0.0;
    if (cth > 1.0) {
        cth = 1.0;
    } else if (cth < -1.0) {
        cth = -1.0;
    }
    const double th = std::acos(cth);
    const double fa = lf[2 * an.lka];
    const double dfa = lf[2 * an.lka + 1];
    const double fb = lf[2 * an.lkb];
    const double dfb = lf[2 * an.lkb + 1];
    const double damp = fa * fb;
    double e0, de0;
    // de0 is dE/dtheta: 2 k dth for the harmonic form (theta0 within 1e-6 of pi), and -2 k
    // sin(theta) dc for the cosine form, by the chain rule on cos(theta).
    if (an.harmonic) {
        const double dth = th - an.th0;
        e0 = an.k * (dth * dth);
        de0 = an.k2 * dth;
    } else {
        const double dc = cth - an.cth0;
        e0 = an.k * (dc * dc);
        de0 = an.mk2 * std::sin(th) * dc;
    }
    k.energy(damp * e0);
    double ua[3], ub[3];
    // va x n and vb x n lie in the angle's plane, each perpendicular to its arm; scaled by de0 and
    // divided by -|va|^2 |n| and |vb|^2 |n|, they become the angle part of the increments on a and
    // b.
    cross3(va, nrm, ua);
    cross3(vb, nrm, ub);
    const double da = -ra2 * rn;
    const double db = rb2 * rn;
    for (int m = 0; m < 3; ++m) {
        ua[m] = de0 * ua[m] / da;
        ub[m] = de0 * ub[m] / db;
    }
    // Product rule for the damping fa * fb: e0 times the other factor times this link's derivative
    // factor, applied along that link's difference vector (va for a-c, vb for b-c).
    const double ha = e0 * fb * dfa;
    const double hb = e0 * fa * dfb;
    double inc_a[3], inc_b[3], inc_c[3];
    for (int m = 0; m < 3; ++m) {
        inc_a[m] = damp * ua[m] + ha * va[m];
        inc_b[m] = damp * ub[m] + hb * vb[m];
        // The apex receives minus the sum of the outer increments, so the three increments add up
        // to zero.
        inc_c[m] = damp * (ua[m] + ub[m]) + ha * va[m] + hb * vb[m];
    }
    k.add(an.a3, inc_a);
    k.add(an.b3, inc_b);
    k.sub(an.c3, inc_c);
}

/// Torsion angle from the normals na = a x b and nb = b x c and their lengths.
inline double phi_of(const double* na, const double* nb, double lena, double lenb) {
    double ua[3], ub[3];
    unit_copy(na, lena, ua);
    unit_copy(nb, lenb, ub);
    double t = dot3(ua, ub);
    // Snaps cosines within tolerance of ±1 to exactly ±1, so acos gets a defined argument and
    // returns 0 or pi; phi always lies in [0, pi].
    if (std::abs(std::abs(t) - 1.0) < c_geomTol) {
        t = t < 0.0 ? -1.0 : 1.0;
    }
    return std::acos(t);
}

/// Out-of-plane angle from the normal n and the vector d and their lengths.
inline double omega_of(const double* n, const double* d, double lenn, double lend) {
    double nu[3], du[3];
    unit_copy(n, lenn, nu);
    unit_copy(d, lend, du);
    double sw = dot3(du, nu);
    if (sw > 1.0) {
        sw = 1.0;
    } else if (sw < -1.0) {
        sw = -1.0;
    }
    // omega is the angle between d and the plane with normal n, in [-pi/2, pi/2]; the clamp keeps
    // asin defined.
    return std::asin(sw);
}

/// Torsion angle of the chain and its derivatives (di..dl), from the chain
/// vectors a = r_j - r_i, b = r_k - r_j, c = r_l - r_k.  Inlined so that its
/// vectors stay in registers instead of being stored and read back.
[[gnu::always_inline]] inline double torsion_angle(const double* a, const double* b,
                                                   const double* c, double* di, double* dj,
                                                   double* dk, double* dl) {
    double na[3], nb[3];
    cross3(a, b, na);
    cross3(b, c, nb);
    const double lena = len_of(dot3(na, na));
    const double lenb = len_of(dot3(nb, nb));
    const double phi = phi_of(na, nb, lena, lenb);
    dphidr_from(a, b, c, na, nb, lena, lenb, phi, di, dj, dk, dl);
    return phi;
}

template <class Sink>
void torsion_eg(const TorsRec& tr, const double* lf, const double* xyz, Sink& k) {
    const double* ri = xyz + tr.i3;
    const double* rj = xyz + tr.j3;
    const double* rk = xyz + tr.k3;
    const double* rl = xyz + tr.l3;
    double rij[3], rjk[3], rkl[3];
    // rij, rjk and rkl are the difference vectors of the three damped pairs, used only for the
    // damping derivatives; a, b and c below are the chain vectors for the angle.
    sub3(ri, rj, rij);
    sub3(rj, rk, rjk);
    sub3(rk, rl, rkl);
    const double f1 = lf[2 * tr.lk1], df1 = lf[2 * tr.lk1 + 1];
    const double f2 = lf[2 * tr.lk2], df2 = lf[2 * tr.lk2 + 1];
    const double f3 = lf[2 * tr.lk3], df3 = lf[2 * tr.lk3 + 1];
    const double damp = f1 * f2 * f3;
    double a[3], b[3], c[3];
    sub3(rj, ri, a);
    sub3(rk, rj, b);
    sub3(rl, rk, c);
    double di[3], dj[3], dk[3], dl[3];
    const double phi = torsion_angle(a, b, c, di, dj, dk, dl);
    const double phi0 = tr.ref;
    // phi is at most pi, so x <= 0 and erf(x) <= 0, giving w1 >= 0.5; at phi = pi both weights are
    // 0.5, and at phi = 0, x = -pi and w1 is almost 1.
    const double x = phi - c_pi;
    const double ex = std::erf(x);
    const double w1 = (1.0 - ex) / 2.0;
    const double w2 = (1.0 + ex) / 2.0;
    const double eta = std::exp(-(x * x)) / c_sqrtPi;
    double s = 0.0;
    double ds = 0.0;
    for (int t = 0; t < tr.m; ++t) {
        const double nt = tr.tri[3 * t];
        const double psi = tr.tri[3 * t + 1];
        const double vt = tr.tri[3 * t + 2];
        // alpha measures phi from phi0 and beta from the mirrored reference 2 pi - phi0; the erf
        // weights blend the two cosine sums.
        const double alpha = nt * (phi - phi0) + psi;
        const double beta = nt * (phi + phi0 - 2.0 * c_pi) + psi;
        const double ca = 1.0 + std::cos(alpha);
        const double cb = 1.0 + std::cos(beta);
        s += vt * (w1 * ca + w2 * cb);
        // ds is dS/dphi: the weight derivatives -eta and +eta give eta (cb - ca), and the cosines
        // give -nt times the weighted sines.
        ds += vt * (eta * (cb - ca) - nt * (w1 * std::sin(alpha) + w2 * std::sin(beta)));
    }
    const double e0 = tr.kt * s;
    k.energy(damp * e0);
    // gam scales the angle derivatives di..dl; h1..h3 are the product-rule terms of the three
    // damping factors.
    const double gam = damp * tr.kt * ds;
    const double h1 = e0 * df1 * f2 * f3;
    const double h2 = e0 * f1 * df2 * f3;
    const double h3 = e0 * f1 * f2 * df3;
    double inc_i[3], inc_j[3], inc_k[3], inc_l[3];
    for (int m = 0; m < 3; ++m) {
        inc_i[m] = gam * di[m] + h1 * rij[m];
        // Each damping term enters with + on its pair's first atom and - on the second, so the
        // damping gradient of every pair sums to zero.
        inc_j[m] = gam * dj[m] - h1 * rij[m] + h2 * rjk[m];
        inc_k[m] = gam * dk[m] - h2 * rjk[m] + h3 * rkl[m];
        inc_l[m] = gam * dl[m] - h3 * rkl[m];
    }
    k.add(tr.i3, inc_i);
    k.add(tr.j3, inc_j);
    k.add(tr.k3, inc_k);
    k.add(tr.l3, inc_l);
}

template <class Sink>
void outofplane_eg(const TorsRec& tr, const double* lf, const double* xyz, Sink& k) {
    const double* ri = xyz + tr.i3;
    const double* rj = xyz + tr.j3;
    const double* rk = xyz + tr.k3;
    const double* rl = xyz + tr.l3;
    double rji[3], rjk[3], rjl[3];
    sub3(rj, ri, rji);
    sub3(rj, rk, rjk);
    sub3(rj, rl, rjl);
    const double f1 = lf[2 * tr.lk1], df1 = lf[2 * tr.lk1 + 1];
    const double f2 = lf[2 * tr.lk2], df2 = lf[2 * tr.lk2 + 1];
    const double f3 = lf[2 * tr.lk3], df3 = lf[2 * tr.lk3 + 1];
    const double damp = f1 * f2 * f3;

    // The out-of-plane angle and its derivatives.
    double p[3], q[3], n[3], d[3];
    // n = (ri - rj) x (rk - rj) is the normal of the plane i-j-k and d = rl - ri; omega is how far
    // d leaves that plane.
    sub3(ri, rj, p);
    sub3(rk, rj, q);
    cross3(p, q, n);
    sub3(rl, ri, d);
    const double lenn = len_of(dot3(n, n));
    const double lend = len_of(dot3(d, d));
    const double om = omega_of(n, d, lenn, lend);
    const double cosom = std::cos(om);
    const double sinom = std::sin(om);
    double di[3], dj[3], dk[3], dl[3];
    const double den = cosom * lend * lenn;
    // When cos(omega) or either length is near zero, the derivatives are set to zero rather than
    // divided by den; the energy is still computed.
    if (std::abs(den) <= c_geomTol) {
        zero3(di);
        zero3(dj);
        zero3(dk);
        zero3(dl);
    } else {
        double ev[3];
        sub3(rk, ri, ev);
        const double sigma = sinom * lend / lenn;
        const double tau = sinom * lenn / lend;
        double qxd[3], qxn[3], dxe[3], nxe[3], dxp[3], nxp[3];
        cross3(q, d, qxd);
        cross3(q, n, qxn);
        cross3(d, ev, dxe);
        cross3(n, ev, nxe);
        cross3(d, p, dxp);
        cross3(n, p, nxp);
        for (int m = 0; m < 3; ++m) {
            di[m] = (qxd[m] - n[m] - sigma * qxn[m] + tau * d[m]) / den;
            dj[m] = (dxe[m] - sigma * nxe[m]) / den;
            dk[m] = (dxp[m] - sigma * nxp[m]) / den;
            dl[m] = (n[m] - tau * d[m]) / den;
        }
    }

    double e0, de0;
    if (tr.cosform) {
        // With arg = omega + pi - omega0, the cosine form 1 + cos(arg) is zero at omega = omega0,
        // and de0 = -K sin(arg) is dE/domega; the other form gives -2 K sin(omega) dc.
        const double arg = om + c_pi - tr.ref;
        e0 = tr.kt * (1.0 + std::cos(arg));
        de0 = tr.mkt * std::sin(arg);
    } else {
        const double dc = cosom - tr.cref;
        e0 = tr.kt * (dc * dc);
        de0 = tr.mk2 * sinom * dc;
    }
    k.energy(damp * e0);
    const double gam = damp * de0;
    const double h1 = e0 * df1 * f2 * f3;
    const double h2 = e0 * f1 * df2 * f3;
    const double h3 = e0 * f1 * f2 * df3;
    double inc_i[3], inc_j[3], inc_k[3], inc_l[3];
    for (int m = 0; m < 3; ++m) {
        // The damped pairs are (i, j), (k, j) and (j, l), along rji, rjk and rjl; j belongs to all
        // three pairs and collects all three terms.
        inc_i[m] = gam * di[m] - h1 * rji[m];
        inc_j[m] = gam * dj[m] + h1 * rji[m] + h2 * rjk[m] + h3 * rjl[m];
        inc_k[m] = gam * dk[m] - h2 * rjk[m];
        inc_l[m] = gam * dl[m] - h3 * rjl[m];
    }
    k.add(tr.i3, inc_i);
    k.add(tr.j3, inc_j);
    k.add(tr.k3, inc_k);
    k.add(tr.l3, inc_l);
}

// The energy-only forms: damping factors only, the angle switch at
// pi - 0.1f, out-of-plane terms damped along the chain i-j-k-l.

double bond_e(const BondRec& b, const double* xyz) {
    double rij[3];
    sub3(xyz + b.i3, xyz + b.j3, rij);
    const double r = std::sqrt(dot3(rij, rij));
    const double x = b.r0 / r;
    return b.k * (1.0 + std::pow(x, b.a) - 2.0 * std::pow(x, b.ha));
}

double angle_e(const AngleRec& an, const double* lf, const double* xyz) {
    double va[3], vb[3];
    sub3(xyz + an.a3, xyz + an.c3, va);
    sub3(xyz + an.b3, xyz + an.c3, vb);
    const double la = len_of(dot3(va, va));
    const double lb = len_of(dot3(vb, vb));
    double cth = la > 0.0 && lb > 0.0 ? dot3(va, vb) / (la * lb) : 0.0;
    if (cth > 1.0) {
        cth = 1.0;
    } else if (cth < -1.0) {
        cth = -1.0;
    }
    const double damp = lf[2 * an.lka] * lf[2 * an.lkb];
    double e0;
    // The energy-only path switches to the harmonic form when theta0 is within 0.1f of pi, a wider
    // band than angle_eg's 1e-6; e.g. theta0 = pi - 0.05 is harmonic here but uses the cosine form
    // there.
    if (an.harmonic_e) {
        const double dth = std::acos(cth) - an.th0;
        e0 = an.k * (dth * dth);
    } else {
        const double dc = cth - an.cth0;
        e0 = an.k * (dc * dc);
    }
    return damp * e0;
}

double torsion_e(const TorsRec& tr, const double* lf, const double* xyz) {
    const double* ri = xyz + tr.i3;
    const double* rj = xyz + tr.j3;
    const double* rk = xyz + tr.k3;
    const double* rl = xyz + tr.l3;
    // Only the damping factors are used, multiplied in the order second, first, third; the third
    // is lk3e, which for an out-of-plane term is the pair (k, l) rather than the gradient path's
    // (j, l).
    const double damp = lf[2 * tr.lk2] * lf[2 * tr.lk1] * lf[2 * tr.lk3e];
    if (tr.oop) {
        double p[3], q[3], n[3], d[3];
        sub3(ri, rj, p);
        sub3(rk, rj, q);
        cross3(p, q, n);
        sub3(rl, ri, d);
        const double om = omega_of(n, d, len_of(dot3(n, n)), len_of(dot3(d, d)));
        double e0;
        if (tr.cosform) {
            e0 = tr.kt * (1.0 + std::cos(om + c_pi - tr.ref));
        } else {
            const double dc = std::cos(om) - tr.cref;
            e0 = tr.kt * (dc * dc);
        }
        return damp * e0;
    }
    double a[3], b[3], c[3], na[3], nb[3];
    sub3(rj, ri, a);
    sub3(rk, rj, b);
    sub3(rl, rk, c);
    cross3(a, b, na);
    cross3(b, c, nb);
    const double phi = phi_of(na, nb, len_of(dot3(na, na)), len_of(dot3(nb, nb)));
    const double x = phi - c_pi;
    const double ex = std::erf(x);
    const double w1 = (1.0 - ex) / 2.0;
    const double w2 = (1.0 + ex) / 2.0;
    double s = 0.0;
    for (int t = 0; t < tr.m; ++t) {
        const double nt = tr.tri[3 * t];
        const double psi = tr.tri[3 * t + 1];
        const double vt = tr.tri[3 * t + 2];
        const double alpha = nt * (phi - tr.ref) + psi;
        const double beta = nt * (phi + tr.ref - 2.0 * c_pi) + psi;
        s += vt * (w1 * (1.0 + std::cos(alpha)) + w2 * (1.0 + std::cos(beta)));
    }
    return tr.kt * damp * s;
}

}  // namespace

BondedTerms::BondedTerms(const FFData& ff, const int* at) {
    // Atom numbers are 1-based; z gives the element of that atom from at.
    auto z = [at](int atom) { return at[atom - 1]; };
    std::map<std::pair<int, int>, int> link_of;
    // link keys each pair as (smaller, larger), so (a, c) and (c, a) share one link; a new pair is
    // appended at index links.size() with its offsets in the order of the first call, and a
    // duplicate returns the existing index.
    auto link = [&](int p, int q) {
        const auto key = p < q ? std::make_pair(p, q) : std::make_pair(q, p);
        const auto [it, added] = link_of.emplace(key, static_cast<int>(links.size()));
        if (added) {
            links.push_back(DampLink{3 * (p - 1), 3 * (q - 1), damp_r2(z(p), z(q))});
        }
        return it->second;
    };
    // Negative counts reserve nothing, and the loops then run zero times.
    bonds.reserve(static_cast<std::size_t>(ff.nbond > 0 ? ff.nbond : 0));
    for (int n = 0; n < ff.nbond; ++n) {
        const int i = ff.bondat[2 * n];
        const int j = ff.bondat[2 * n + 1];
        const double r0 = ff.bondpar[3 * n];
        const double k = ff.bondpar[3 * n + 1];
        const double a = ff.bondpar[3 * n + 2];
        // 1-based atom numbers become offsets 3 * (atom - 1) into xyz; a / 2 and k a are stored
        // for bond_eg.
        bonds.push_back(BondRec{3 * (i - 1), 3 * (j - 1), r0, k, a, 0.5 * a, k * a});
    }
    angles.reserve(static_cast<std::size_t>(ff.nangl > 0 ? ff.nangl : 0));
    for (int n = 0; n < ff.nangl; ++n) {
        const int c = ff.anglat[3 * n];
        const int a = ff.anglat[3 * n + 1];
        const int b = ff.anglat[3 * n + 2];
        const double th0 = ff.anglpar[2 * n];
        const double k = ff.anglpar[2 * n + 1];
        // anglat lists the apex first, then the outer atoms; both form switches and cos(theta0)
        // are fixed here.
        angles.push_back(AngleRec{3 * (c - 1), 3 * (a - 1), 3 * (b - 1), c_pi - th0 < 1e-6,
                                  c_pi - th0 < c_angleSwitchE, th0, k, 2.0 * k, -2.0 * k,
                                  std::cos(th0), link(a, c), link(b, c)});
    }
    tors.reserve(static_cast<std::size_t>(ff.ntors > 0 ? ff.ntors : 0));
    for (int n = 0; n < ff.ntors; ++n) {
        const int* ta = &ff.torsat[FFData::c_torsStride * n];
        const double* tp = &ff.torspar[FFData::c_torsParStride * n];
        const int i = ta[0], j = ta[1], k = ta[2], l = ta[3];
        // ta[4] counts the cosine terms and ta[5] == 2 marks an out-of-plane term; any skipped
        // torsion makes positions in tors differ from positions in the list.
        const bool oop = ta[5] == 2;
        if (!oop && ta[4] < 1) {
            continue;  // a torsion without cosine terms adds nothing
        }
        TorsRec r{};
        r.i3 = 3 * (i - 1);
        r.j3 = 3 * (j - 1);
        r.k3 = 3 * (k - 1);
        r.l3 = 3 * (l - 1);
        r.oop = oop;
        r.ref = tp[0];
        r.kt = tp[1];
        if (oop) {
            r.m = 0;
            r.cosform = tp[2] > 1e-6;
            r.mkt = -r.kt;
            r.mk2 = -2.0 * r.kt;
            r.cref = std::cos(r.ref);
            // Both (j, l) for the gradient path and (k, l) for the energy-only path are
            // registered, so each path finds its link.
            r.lk1 = link(i, j);
            r.lk2 = link(k, j);
            r.lk3 = link(j, l);
            r.lk3e = link(k, l);
        } else {
            // At most four cosine terms are kept, filling the 12 entries of tri; e.g. ta[4] = 6
            // keeps 4.
            r.m = ta[4] < 4 ? ta[4] : 4;  // the entry holds four cosine terms
            r.lk1 = link(i, j);
            r.lk2 = link(k, j);
            r.lk3 = link(k, l);
            r.lk3e = r.lk3;
            for (int s = 0; s < 3 * r.m; ++s) {
                r.tri[s] = tp[2 + s];
            }
        }
        tors.push_back(r);
    }
}

namespace {

/// Room for the damping factor and derivative factor of `n` links, the
/// calling thread's own: threads that evaluate the same terms at once share
/// no scratch.  It grows on a thread's first evaluation and never after.
double* link_factors(std::size_t n) {
    // The pointer stays valid until a later call on the same thread needs more room; the contents
    // are never cleared, so callers fill every link they read.
    thread_local std::vector<double> lf;
    if (lf.size() < 2 * n) {
        lf.resize(2 * n);
    }
    return lf.data();
}

/// damp_link, inlined into the serial loop.
[[gnu::always_inline]] inline void damp_link_here(const DampLink& k, const double* xyz, double* f) {
    double d[3];
    sub3(xyz + k.a3, xyz + k.b3, d);
    // abdamp_r2 receives the squared damping radius and the squared distance, and writes the
    // factor to f[0] and the derivative factor to f[1].
    abdamp_r2(k.rr, dot3(d, d), f[0], f[1]);
}

}  // namespace

void damp_link(const DampLink& k, const double* xyz, double* f) { damp_link_here(k, xyz, f); }

/// The gradient-path term of torsion record tr: torsion or out-of-plane.
template <class Sink>
inline void torsion_record_eg(const TorsRec& tr, const double* lf, const double* xyz, Sink& k) {
    if (tr.oop) {
        outofplane_eg(tr, lf, xyz, k);
    } else {
        torsion_eg(tr, lf, xyz, k);
    }
}

template <class Sink>
void bonded_picked(const BondedTerms& t, const double* lf, const double* xyz,
                   const BondedPicks& picks, Sink& k) {
    // Each picked term is announced to the sink with begin before its contributions; lf is read as
    // given, so it must already hold at least the links that links_used returns for these picks.
    for (const PickedTerm& p : picks.bonds) {
        k.begin(p);
        bond_eg(t.bonds[static_cast<std::size_t>(p.index)], xyz, k);
    }
    for (const PickedTerm& p : picks.angles) {
        k.begin(p);
        angle_eg(t.angles[static_cast<std::size_t>(p.index)], lf, xyz, k);
    }
    for (const PickedTerm& p : picks.tors) {
        k.begin(p);
        torsion_record_eg(t.tors[static_cast<std::size_t>(p.index)], lf, xyz, k);
    }
}

// The template is defined only here, so these two instantiations are the ones other files can link
// to.
template void bonded_picked<SlotSink>(const BondedTerms&, const double*, const double*,
                                      const BondedPicks&, SlotSink&);
template void bonded_picked<RecordingSink>(const BondedTerms&, const double*, const double*,
                                           const BondedPicks&, RecordingSink&);

std::vector<int> links_used(const BondedTerms& t, const BondedPicks& picks) {
    // Bonds use no links, and torsion records mark lk1..lk3, the gradient path's links, not lk3e;
    // scanning used by index yields ascending ids, each once.
    std::vector<char> used(t.links.size(), 0);
    for (const PickedTerm& p : picks.angles) {
        const AngleRec& a = t.angles[static_cast<std::size_t>(p.index)];
        used[a.lka] = used[a.lkb] = 1;
    }
    for (const PickedTerm& p : picks.tors) {
        const TorsRec& r = t.tors[static_cast<std::size_t>(p.index)];
        used[r.lk1] = used[r.lk2] = used[r.lk3] = 1;
    }
    std::vector<int> ids;
    for (std::size_t n = 0; n < used.size(); ++n) {
        if (used[n] != 0) {
            ids.push_back(static_cast<int>(n));
        }
    }
    return ids;
}

void bonded_eg(const BondedTerms& t, const Restraints* rs, int nat, const double* xyz,
               double& e, double* g) {
    // e and g are reset, so earlier contents are discarded.
    e = 0.0;
    for (int m = 0; m < 3 * nat; ++m) {
        g[m] = 0.0;
    }
    // The squared distance of a pair is the same number whichever way round
    // its difference vector is formed, so each link is damped once.
    double* lf = link_factors(t.links.size());
    // All link factors are filled before any term, since angles and torsions read them by index.
    for (std::size_t n = 0; n < t.links.size(); ++n) {
        damp_link_here(t.links[n], xyz, lf + 2 * n);
    }
    DirectSink k{e, g};
    for (const BondRec& b : t.bonds) {
        bond_eg(b, xyz, k);
    }
    for (const AngleRec& a : t.angles) {
        angle_eg(a, lf, xyz, k);
    }
    for (const TorsRec& r : t.tors) {
        torsion_record_eg(r, lf, xyz, k);
    }
    // The bonded total is taken from the sink; when rs is not null, egrestrain receives g and
    // reports its energy in erest, which is added last.
    e = k.e;
    double erest = 0.0;
    if (rs != nullptr) {
        egrestrain(*rs, xyz, g, erest);
    }
    e += erest;
}

// e is not reset, so the terms add to the value passed in, one at a time in list order.
void bonded_e(const BondedTerms& t, const double* xyz, double& e) {
    double* lf = link_factors(t.links.size());
    for (std::size_t n = 0; n < t.links.size(); ++n) {
        const DampLink& k = t.links[n];
        double d[3];
        sub3(xyz + k.a3, xyz + k.b3, d);
        // Only the factor 1 / (1 + q^2) with q = r^2 / rr is stored, not the derivative factor;
        // e.g. r^2 = rr gives 0.5.
        const double q = dot3(d, d) / k.rr;
        lf[2 * n] = 1.0 / (1.0 + q * q);
    }
    for (const BondRec& b : t.bonds) {
        e = e + bond_e(b, xyz);
    }
    for (const AngleRec& a : t.angles) {
        e = e + angle_e(a, lf, xyz);
    }
    for (const TorsRec& r : t.tors) {
        e = e + torsion_e(r, lf, xyz);
    }
}

}  // namespace kevra::detail
