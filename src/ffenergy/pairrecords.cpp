// The pair loops on the per-pair records.
#include "ffenergy/pairrecords.hpp"

#include <cmath>  // for sqrt, exp

namespace kevra::detail {

namespace {

constexpr double c_repulsionCutoff = 25.0;

}  // namespace

void NonbPairs::push(int i3, int j3, double sd, double seqq, double c6, double c8, double rd,
                     double sdrp, double rexp) {
    const double rd2 = rd * rd;
    const double rd6 = rd2 * rd2 * rd2;
    pairs.push_back(NonbPair{i3, j3, sd, seqq, c6, c6 * c8, c8, rd6, rd6 * rd2, sdrp, rexp});
}

void nonb_gradient(const NonbPairs& recs, const double* xyz, double& e, double* g) {
    double s = 0.0;
    for (const NonbPair& p : recs.pairs) {
        const double* a = xyz + p.i3;
        const double* b = xyz + p.j3;
        const double dx = a[0] - b[0];
        const double dy = a[1] - b[1];
        const double dz = a[2] - b[2];
        const double r2 = dx * dx + dy * dy + dz * dz;
        const double r = std::sqrt(r2);
        const double rinv = 1.0 / r;
        double* gi = g + p.i3;
        double* gj = g + p.j3;
        if (p.sd != 0.0) {
            const double r4 = r2 * r2;
            const double r6 = r2 * r4;
            const double r8 = r2 * r6;
            const double den6 = r6 + p.rd6;
            const double den8 = r8 + p.rd8;
            const double edisp = -p.sd * (p.c6 / den6 + p.c6c8 / den8);
            const double fd = p.sd * (6.0 * r4 * p.c6 / (den6 * den6) +
                                      8.0 * r6 * p.c6 * p.c8 / (den8 * den8));
            gi[0] += fd * dx;
            gi[1] += fd * dy;
            gi[2] += fd * dz;
            gj[0] -= fd * dx;
            gj[1] -= fd * dy;
            gj[2] -= fd * dz;
            s = s + edisp;
        }
        if (p.seqq != 0.0) {
            const double ecoul = p.seqq * rinv;
            const double fc = ecoul / r2;
            gi[0] -= fc * dx;
            gi[1] -= fc * dy;
            gi[2] -= fc * dz;
            gj[0] += fc * dx;
            gj[1] += fc * dy;
            gj[2] += fc * dz;
            s = s + ecoul;
        }
        if (p.sd != 0.0 && r < c_repulsionCutoff) {
            const double erep = p.sdrp * std::exp(-p.rexp * r) * rinv;
            const double h = erep * (1.0 + p.rexp * r) / r2;
            gi[0] -= h * dx;
            gi[1] -= h * dy;
            gi[2] -= h * dz;
            gj[0] += h * dx;
            gj[1] += h * dy;
            gj[2] += h * dz;
            s = s + erep;
        }
    }
    e = e + s;
}

void nonb_energy(const NonbPairs& recs, const double* xyz, double& e) {
    for (const NonbPair& p : recs.pairs) {
        const double* a = xyz + p.i3;
        const double* b = xyz + p.j3;
        const double dx = a[0] - b[0];
        const double dy = a[1] - b[1];
        const double dz = a[2] - b[2];
        const double r2 = dx * dx + dy * dy + dz * dz;
        const double r = std::sqrt(r2);
        const double rinv = 1.0 / r;
        if (p.sd != 0.0) {
            const double r4 = r2 * r2;
            const double r6 = r2 * r4;
            const double r8 = r2 * r6;
            e = e + -p.sd * (p.c6 / (r6 + p.rd6) + p.c6c8 / (r8 + p.rd8));
        }
        if (p.seqq != 0.0) {
            e = e + p.seqq * rinv;
        }
        if (p.sd != 0.0) {
            e = e + p.sdrp * std::exp(-p.rexp * r) * rinv;
        }
    }
}

}  // namespace kevra::detail
