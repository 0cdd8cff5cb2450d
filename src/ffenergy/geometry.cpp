// Torsion and out-of-plane angles, their derivatives, and 3-vector helpers.
#include "ffenergy/geometry.hpp"

#include <cmath>  // for acos, asin, sqrt, sin, cos, abs

namespace kevra {

namespace {

/// Position of the 1-based atom n.
inline const double* pos(const double* xyz, int n) { return xyz + 3 * (n - 1); }

/// Divides v by its length when that exceeds the tolerance.
inline void unit_if_long(double* v) {
    // A vector no longer than c_geomTol is left as it is, so a zero normal from collinear atoms
    // stays zero. Its dot product is then 0 and the angle comes out as pi/2.
    const double len = vlen(v);
    if (len > c_geomTol) {
        v[0] = v[0] / len;
        v[1] = v[1] / len;
        v[2] = v[2] / len;
    }
}

inline double dot3(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline void zero3(double* v) { v[0] = v[1] = v[2] = 0.0; }

}  // namespace

// The angle between the normals na = a x b and nb = b x c of the two planes i-j-k and j-k-l, with
// a, b, c the bond vectors along the chain. Because acos is used, mirror images give the same
// angle.
double valijkl(const double* xyz, int i, int j, int k, int l) {
    double a[3], b[3], c[3], na[3], nb[3];
    vsub(pos(xyz, j), pos(xyz, i), a, 3);
    vsub(pos(xyz, k), pos(xyz, j), b, 3);
    vsub(pos(xyz, l), pos(xyz, k), c, 3);
    crprod(a, b, na);
    crprod(b, c, nb);
    unit_if_long(na);
    unit_if_long(nb);
    double t = dot3(na, nb);
    // Rounding can push the cosine of two unit normals just past +-1, where acos returns NaN.
    // Within the tolerance the cosine is set to exactly +-1, so a planar chain gives exactly 0 or
    // pi.
    if (std::abs(std::abs(t) - 1.0) < c_geomTol) {
        t = t < 0.0 ? -1.0 : 1.0;
    }
    return std::acos(t);
}

// Rebuilds the chain vectors and the normals, this time left at full length, and passes their
// lengths on. dphidr_from divides by those lengths.
void dphidr(const double* xyz, int i, int j, int k, int l, double phi, double* dphi_i,
            double* dphi_j, double* dphi_k, double* dphi_l) {
    double a[3], b[3], c[3], na[3], nb[3];
    vsub(pos(xyz, j), pos(xyz, i), a, 3);
    vsub(pos(xyz, k), pos(xyz, j), b, 3);
    vsub(pos(xyz, l), pos(xyz, k), c, 3);
    crprod(a, b, na);
    crprod(b, c, nb);
    dphidr_from(a, b, c, na, nb, vlen(na), vlen(nb), phi, dphi_i, dphi_j, dphi_k, dphi_l);
}

void dphidr_from(const double* a, const double* b, const double* c, const double* na,
                 const double* nb, double lena, double lenb, double phi, double* dphi_i,
                 double* dphi_j, double* dphi_k, double* dphi_l) {
    // d = sin(phi) |na| |nb| is the shared denominator. It vanishes for a planar chain (phi 0 or
    // pi) and for a collinear triple (a zero normal). In those cases all twelve components are
    // written as zero rather than divided.
    const double d = std::sin(phi) * lena * lenb;
    if (std::abs(d) < c_geomTol) {
        zero3(dphi_i);
        zero3(dphi_j);
        zero3(dphi_k);
        zero3(dphi_l);
        return;
    }
    const double cphi = std::cos(phi);
    // rho = |nb| / |na| and its inverse weight the products of the two normals. u = a + b and w =
    // b + c are the vectors from i to k and from j to l.
    const double rho = lenb / lena;
    double u[3], w[3];
    vadd(a, b, u, 3);
    vadd(b, c, w, 3);
    double axb[3], bxb[3], uxa[3], bxc[3], axc[3], uxb[3], axa[3], wxb[3], bxa[3], wxa[3];
    // Each product crosses a normal with a chain vector or with u or w; the variables keep the
    // names they have here.
    crprod(na, b, axb);
    crprod(nb, b, bxb);
    crprod(u, na, uxa);
    crprod(nb, c, bxc);
    crprod(na, c, axc);
    crprod(u, nb, uxb);
    crprod(na, a, axa);
    crprod(w, nb, wxb);
    crprod(nb, a, bxa);
    crprod(w, na, wxa);
    for (int m = 0; m < 3; ++m) {
        dphi_i[m] = (cphi * rho * axb[m] - bxb[m]) / d;
        dphi_j[m] = (cphi * (rho * uxa[m] + bxc[m] / rho) - axc[m] - uxb[m]) / d;
        dphi_k[m] = (cphi * (rho * axa[m] + wxb[m] / rho) - bxa[m] - wxa[m]) / d;
        dphi_l[m] = (cphi * bxb[m] / rho - axb[m]) / d;
    }
}

// p = r_i - r_j and q = r_k - r_j span the plane, with n = p x q as its normal. d = r_l - r_i is
// the vector whose tilt is measured. The cosine between d and n is the sine of the out-of-plane
// angle, so asin gives its sign.
double omega(const double* xyz, int i, int j, int k, int l) {
    double p[3], q[3], n[3], d[3];
    vsub(pos(xyz, i), pos(xyz, j), p, 3);
    vsub(pos(xyz, k), pos(xyz, j), q, 3);
    crprod(p, q, n);
    vsub(pos(xyz, l), pos(xyz, i), d, 3);
    unit_if_long(n);
    unit_if_long(d);
    double s = dot3(d, n);
    // Along the normal the product of two unit vectors can pass 1 by rounding.
    if (s > 1.0) {
        s = 1.0;
    } else if (s < -1.0) {
        s = -1.0;
    }
    return std::asin(s);
}

void domegadr(const double* xyz, int i, int j, int k, int l, double om, double* dom_i,
              double* dom_j, double* dom_k, double* dom_l) {
    double p[3], q[3], n[3], d[3], e[3];
    vsub(pos(xyz, i), pos(xyz, j), p, 3);
    vsub(pos(xyz, k), pos(xyz, j), q, 3);
    crprod(p, q, n);
    vsub(pos(xyz, l), pos(xyz, i), d, 3);
    vsub(pos(xyz, k), pos(xyz, i), e, 3);
    const double lenn = vlen(n);
    const double lend = vlen(d);
    // den = cos(om) |d| |n| vanishes when d lies along the normal (om = +-pi/2) or when i, j, k
    // are collinear (n = 0). All derivatives are then zero.
    const double den = std::cos(om) * lend * lenn;
    if (std::abs(den) <= c_geomTol) {
        zero3(dom_i);
        zero3(dom_j);
        zero3(dom_k);
        zero3(dom_l);
        return;
    }
    const double sinom = std::sin(om);
    // sigma and tau are sin(om) scaled by the ratio of |d| and |n| one way or the other. e = r_k -
    // r_i is needed only for the derivative with respect to j.
    const double sigma = sinom * lend / lenn;
    const double tau = sinom * lenn / lend;
    double qxd[3], qxn[3], dxe[3], nxe[3], dxp[3], nxp[3];
    crprod(q, d, qxd);
    crprod(q, n, qxn);
    crprod(d, e, dxe);
    crprod(n, e, nxe);
    crprod(d, p, dxp);
    crprod(n, p, nxp);
    for (int m = 0; m < 3; ++m) {
        dom_i[m] = (qxd[m] - n[m] - sigma * qxn[m] + tau * d[m]) / den;
        dom_j[m] = (dxe[m] - sigma * nxe[m]) / den;
        dom_k[m] = (dxp[m] - sigma * nxp[m]) / den;
        dom_l[m] = (n[m] - tau * d[m]) / den;
    }
}

// All three components are formed before any is stored, so c may be the same array as a or b.
void crprod(const double* a, const double* b, double* c) {
    const double c0 = a[1] * b[2] - a[2] * b[1];
    const double c1 = a[2] * b[0] - a[0] * b[2];
    const double c2 = a[0] * b[1] - a[1] * b[0];
    c[0] = c0;
    c[1] = c1;
    c[2] = c2;
}

double vlen(const double* a) {
    const double s = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    // A sum of squares cannot be negative, so the guard catches an exact zero and NaN (NaN > 0 is
    // false). Both give length 0.
    return s > 0.0 ? std::sqrt(s) : 0.0;
}

void vscal(double* a, int n, double s) {
    for (int m = 0; m < n; ++m) {
        a[m] = s * a[m];
    }
}

void vadd(const double* a, const double* b, double* c, int n) {
    for (int m = 0; m < n; ++m) {
        c[m] = a[m] + b[m];
    }
}

void vsub(const double* a, const double* b, double* c, int n) {
    for (int m = 0; m < n; ++m) {
        c[m] = a[m] - b[m];
    }
}

// Unlike valijk, the cosine is not clamped, so rounding can leave it slightly outside [-1, 1].
void impsc(const double* a, const double* b, double& c) {
    const double la = vlen(a);
    const double lb = vlen(b);
    if (la > 0.0 && lb > 0.0) {
        c = dot3(a, b) / (la * lb);
    } else {
        c = 0.0;
    }
}

// The angle at k uses ri = r_i - r_k and rj = r_j - r_k. dth_k is minus the sum of dth_i and
// dth_j, so the three derivatives add up to zero.
void dthetadr(const double* xyz, int i, int j, int k, double theta, double subst,
              double* dth_k, double* dth_i, double* dth_j) {
    double ri[3], rj[3];
    vsub(pos(xyz, i), pos(xyz, k), ri, 3);
    vsub(pos(xyz, j), pos(xyz, k), rj, 3);
    const double li = vlen(ri);
    const double lj = vlen(rj);
    const double costh = std::cos(theta);
    const double sinth = std::sin(theta);
    double rsin;
    if (std::abs(sinth) > c_geomTol) {
        rsin = 1.0 / sinth;
    } else {
        rsin = costh < 0.0 ? -std::abs(subst) : std::abs(subst);
    }
    for (int m = 0; m < 3; ++m) {
        const double ui = ri[m] / li;
        const double uj = rj[m] / lj;
        // gradient of cos(theta) with respect to atoms i and j
        const double gi = (uj - costh * ui) / li;
        const double gj = (ui - costh * uj) / lj;
        dth_i[m] = -rsin * gi;
        dth_j[m] = -rsin * gj;
        dth_k[m] = rsin * (gi + gj);
    }
}

// Returns the length before any scaling; the flag is tested only for being positive.
double vecnorm(double* a, int n, int normalise) {
    double s = 0.0;
    for (int m = 0; m < n; ++m) {
        s += a[m] * a[m];
    }
    const double len = std::sqrt(s);
    if (normalise > 0 && len > c_geomTol) {
        for (int m = 0; m < n; ++m) {
            a[m] = a[m] / len;
        }
    }
    return len;
}

void crossprod(const double* a, const double* b, double* c) { crprod(a, b, c); }

double valijk(const double* xyz, int i, int j, int k) {
    double ri[3], rj[3];
    vsub(pos(xyz, i), pos(xyz, k), ri, 3);
    vsub(pos(xyz, j), pos(xyz, k), rj, 3);
    unit_if_long(ri);
    unit_if_long(rj);
    double t = dot3(ri, rj);
    if (std::abs(std::abs(t) - 1.0) < c_geomTol) {
        t = t < 0.0 ? -1.0 : 1.0;
    }
    return std::acos(t);
}

// Uses the three distances, not the vectors themselves. With dij = 3, djk = 4 and dik = 5 the
// cosine is (9 + 16 - 25) / 24 = 0, so the angle is pi/2.
void bangle(const double* xyz, int i, int j, int k, double& angle) {
    double vij[3], vjk[3], vik[3];
    vsub(pos(xyz, i), pos(xyz, j), vij, 3);
    vsub(pos(xyz, j), pos(xyz, k), vjk, 3);
    vsub(pos(xyz, i), pos(xyz, k), vik, 3);
    const double dij = vlen(vij);
    const double djk = vlen(vjk);
    const double dik = vlen(vik);
    double c = (dij * dij + djk * djk - dik * dik) / (2.0 * dij * djk);
    // Rounding in the distances can push the law-of-cosines value just past +-1; clamping keeps
    // acos defined.
    if (c > 1.0) {
        c = 1.0;
    } else if (c < -1.0) {
        c = -1.0;
    }
    angle = std::acos(c);
}

// Only vectors longer than `limit` are scaled. For example, a vector of length 5 with len = 2 and
// limit = 3 is multiplied by 0.4 and ends at length 2. Shorter vectors are left unchanged.
void vsc1(double* a, double len, double limit) {
    const double cur = vlen(a);
    if (cur > limit) {
        const double s = len / cur;
        a[0] = s * a[0];
        a[1] = s * a[1];
        a[2] = s * a[2];
    }
}

void vcpy(double* a, const double* b, int n) {
    for (int m = 0; m < n; ++m) {
        a[m] = b[m];
    }
}

void vseti(int* a, int n, int value) {
    for (int m = 0; m < n; ++m) {
        a[m] = value;
    }
}

void vsetr(double* a, int n, double value) {
    for (int m = 0; m < n; ++m) {
        a[m] = value;
    }
}

// Unlike impsc, the product is not divided by the lengths.
void timpsc(const double* a, const double* b, double& c) { c = dot3(a, b); }

}  // namespace kevra
