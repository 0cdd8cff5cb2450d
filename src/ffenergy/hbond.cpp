// Hydrogen- and halogen-bond energies and gradients.
#include "ffenergy/hbond.hpp"

#include <cmath>  // for sqrt, pow

namespace kevra {

namespace {

// Squared distance. Callers take the square root only where a length is needed.
inline double dist2(const double* a, const double* b) {
    const double dx = a[0] - b[0];
    const double dy = a[1] - b[1];
    const double dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

/// Halogen-bond energy of the positions a, b, x (three 3-vectors).
double xb_energy(const double* a, const double* b, const double* x, double ca) {
    // w, s and t are the squared distances A-B, A-X and X-B. p is the long-range damping term, and
    // the final division is by t, the squared X-B distance.
    const double w = dist2(a, b);
    const double s = dist2(a, x);
    const double t = dist2(x, b);
    const double p = std::pow(w / c_xbLongcut, c_xbAlp);
    double cth;
    // The cosine comes from the law of cosines at the apex nearer X. If A-X is the longer side,
    // the angle is taken at B between X and A, as (w + t - s) / (2 sqrt(w t)); otherwise it is
    // taken at A.
    if (s > t) {
        cth = 0.5 * (w - s + t) / std::sqrt(w * t);
    } else {
        cth = 0.5 * (w + s - t) / std::sqrt(w * s);
    }
    return -ca * std::pow((cth + 1.0) * 0.5, c_xbAlp3) / (1.0 + p) / t;
}

/// Adds dcos/dr of the angle at `apex` between the directions to p1 and p2,
/// times s, to the gradients of the three atoms.
void add_cos_grad(const double* apex, const double* p1, const double* p2, double cth, double s,
                  double* g_apex, double* g1, double* g2) {
    // For cos = v1.v2 / (l1 l2), the derivative with respect to p1 is v2 / (l1 l2) - cos v1 /
    // l1^2, and likewise for p2. The apex gets minus their sum, so the three increments add up to
    // zero.
    double v1[3], v2[3];
    for (int m = 0; m < 3; ++m) {
        v1[m] = p1[m] - apex[m];
        v2[m] = p2[m] - apex[m];
    }
    const double l1 = std::sqrt(v1[0] * v1[0] + v1[1] * v1[1] + v1[2] * v1[2]);
    const double l2 = std::sqrt(v2[0] * v2[0] + v2[1] * v2[1] + v2[2] * v2[2]);
    const double l12 = l1 * l2;
    const double c1 = cth / (l1 * l1);
    const double c2 = cth / (l2 * l2);
    for (int m = 0; m < 3; ++m) {
        const double d1 = v2[m] / l12 - c1 * v1[m];
        const double d2 = v1[m] / l12 - c2 * v2[m];
        g1[m] += s * d1;
        g2[m] += s * d2;
        g_apex[m] -= s * (d1 + d2);
    }
}

}  // namespace

void eabhag(int ia, int ib, int ix, const double* xyz, double ca, double cb, double& e,
            double* g) {
    const double* a = xyz + 3 * (ia - 1);
    const double* b = xyz + 3 * (ib - 1);
    const double* x = xyz + 3 * (ix - 1);
    const double w = dist2(a, b);
    const double u = dist2(a, x);
    const double v = dist2(b, x);
    const double rab = std::sqrt(w);

    // p = (rab/8)^12 is built by squaring twice and then cubing. At rab = 8, p = 1 and the damping
    // is halved. damp = 1 / ((1 + p) rab^3).
    const double t = 0.125 * rab;
    const double t2 = t * t;
    const double t4 = t2 * t2;
    const double p = t4 * t4 * t4;
    const double damp = 1.0 / (1.0 + p) / w / rab;

    double cth;
    // If A-X is longer than B-X, the angle is measured at B between X and A; otherwise at A
    // between B and X. The choice is not differentiated, so the gradient is that of the branch
    // taken.
    const bool apex_b = u > v;
    if (apex_b) {
        cth = ((x[0] - b[0]) * (a[0] - b[0]) + (x[1] - b[1]) * (a[1] - b[1]) +
               (x[2] - b[2]) * (a[2] - b[2])) /
              (std::sqrt(v) * rab);
    } else {
        cth = ((b[0] - a[0]) * (x[0] - a[0]) + (b[1] - a[1]) * (x[1] - a[1]) +
               (b[2] - a[2]) * (x[2] - a[2])) /
              (std::sqrt(u) * rab);
    }
    const double h = (1.0 + cth) * 0.5;
    const double h2 = h * h;
    const double h3 = h2 * h;
    // f = ((1 + cos) / 2)^6. It is 1 for cos = 1 and 1/64 for cos = 0.
    const double f = h3 * h3;

    const double u2 = u * u;
    const double v2 = v * v;
    const double uv = u2 + v2;
    // The strength mixes ca and cb with weights u^2 and v^2. When X is far from A (u large), it
    // tends to ca.
    const double kk = (ca * u2 + cb * v2) / uv;

    const double en = -damp * f * kk;
    // A term above c_hbThreshold adds neither energy nor gradient.
    if (en > c_hbThreshold) {
        return;
    }
    e = e + en;

    double* ga = g + 3 * (ia - 1);
    double* gb = g + 3 * (ib - 1);
    double* gx = g + 3 * (ix - 1);
    // through r_AB
    const double cr = f * kk * (15.0 * p + 3.0) * (damp * damp) * rab;
    // through the strength
    const double uv2 = uv * uv;
    // Quotient-rule derivatives of kk with respect to u and v. The factor 2 in su and sv comes
    // from du/dr_A = 2 (r_A - r_X).
    const double dkdu = 2.0 * u * v2 * (ca - cb) / uv2;
    const double dkdv = 2.0 * v * u2 * (cb - ca) / uv2;
    const double su = -damp * f * dkdu * 2.0;
    const double sv = -damp * f * dkdv * 2.0;
    for (int m = 0; m < 3; ++m) {
        const double dab = cr * (a[m] - b[m]);
        ga[m] += dab;
        gb[m] -= dab;
        const double dax = su * (a[m] - x[m]);
        const double dbx = sv * (b[m] - x[m]);
        ga[m] += dax;
        gb[m] += dbx;
        gx[m] -= dax + dbx;
    }
    // through the angle at the chosen apex
    const double h5 = h3 * h2;
    // sc is dE/dcos: -6 damp kk h^5 times dh/dcos = 1/2.
    const double sc = -3.0 * damp * kk * h5;
    if (apex_b) {
        add_cos_grad(b, x, a, cth, sc, gb, gx, ga);
    } else {
        add_cos_grad(a, b, x, cth, sc, ga, gb, gx);
    }
}

void eabxag(int ia, int ib, int ix, const double* xyz, double ca, double& e, double* g) {
    // Local copy: A at 0..2, B at 3..5, X at 6..8.
    double c[9];
    const int atoms[3] = {ia, ib, ix};
    for (int s = 0; s < 3; ++s) {
        for (int m = 0; m < 3; ++m) {
            c[3 * s + m] = xyz[3 * (atoms[s] - 1) + m];
        }
    }
    e = e + xb_energy(c, c + 3, c + 6, ca);
    for (int s = 0; s < 3; ++s) {
        double* gs = g + 3 * (atoms[s] - 1);
        for (int m = 0; m < 3; ++m) {
            const int q = 3 * s + m;
            const double keep = c[q];
            // Central difference with step 1e-6 Bohr: (ep - em) / 2e-6 = (ep - em) * 500000. This
            // takes two extra energies for each of the nine coordinates. c[q] is restored from
            // `keep` so later coordinates see the exact positions.
            c[q] = keep + 1e-6;
            const double ep = xb_energy(c, c + 3, c + 6, ca);
            c[q] = keep - 1e-6;
            const double em = xb_energy(c, c + 3, c + 6, ca);
            c[q] = keep;
            gs[m] += (ep - em) * 500000.0;
        }
    }
}

// Energy only, from a given rab, and it overwrites eout instead of adding to it. Multiplying the
// ratio form of kk by u v gives (ca u^2 + cb v^2) / (u^2 + v^2), the strength of eabhag. No
// threshold is applied.
void eabh0(int ia, int ib, int ix, double rab, const double* xyz, double ca, double cb,
           double& eout) {
    const double* a = xyz + 3 * (ia - 1);
    const double* b = xyz + 3 * (ib - 1);
    const double* x = xyz + 3 * (ix - 1);
    const double w = rab * rab;
    const double u = dist2(a, x);
    const double v = dist2(x, b);
    const double p = std::pow(0.125 * rab, 12.0);
    double cth;
    if (u > v) {
        cth = 0.5 * (w - u + v) / std::sqrt(w * v);
    } else {
        cth = 0.5 * (w + u - v) / std::sqrt(w * u);
    }
    const double f = std::pow(0.5 * (cth + 1.0), 6.0);
    const double kk = (ca * (u / v) + cb * (v / u)) / ((v / u) + (u / v));
    eout = kk / (1.0 + p) * f / (-w * rab);
}

void eabh(int ia, int ib, int ix, const double* xyz, double ca, double cb, double& eout) {
    // Forms the A-B distance itself and then leaves the rest to eabh0.
    const double rab = std::sqrt(dist2(xyz + 3 * (ia - 1), xyz + 3 * (ib - 1)));
    eabh0(ia, ib, ix, rab, xyz, ca, cb, eout);
}

void eabx(int ia, int ib, int ix, const double* xyz, double ca, double& eout) {
    // Energy only; eout is overwritten, not accumulated.
    eout = xb_energy(xyz + 3 * (ia - 1), xyz + 3 * (ib - 1), xyz + 3 * (ix - 1), ca);
}

}  // namespace kevra
