// The pair loops on the per-pair records.
#include "ffenergy/pairrecords.hpp"

#include <cmath>  // for sqrt, exp

#include "ffenergy/termsinks.hpp"

namespace kevra::detail {

namespace {

// The same 25 Bohr as the table loop's cut-off, so both gradient paths keep or drop the same
// repulsion terms.
constexpr double c_repulsionCutoff = 25.0;

}  // namespace

void NonbPairs::push(int i3, int j3, double sd, double seqq, double c6, double c8, double rd,
                     double sdrp, double rexp) {
    // R^6, R^8 and c6 * c8 are formed once per pair, in the same operation order as ff_nonb forms
    // them on each call, so the dispersion quotients come out the same; c8 is kept as well because
    // the gradient multiplies c6 and c8 separately.
    const double rd2 = rd * rd;
    const double rd6 = rd2 * rd2 * rd2;
    pairs.push_back(NonbPair{i3, j3, sd, seqq, c6, c6 * c8, c8, rd6, rd6 * rd2, sdrp, rexp});
}

namespace {

/// The distance vector r_i - r_j of a pair, its square, length and inverse.
struct PairGeometry {
    double dx, dy, dz, r2, r, rinv;
};

[[gnu::always_inline]] inline PairGeometry pair_geometry(const NonbPair& p, const double* xyz) {
    const double* a = xyz + p.i3;
    const double* b = xyz + p.j3;
    const double dx = a[0] - b[0];
    const double dy = a[1] - b[1];
    const double dz = a[2] - b[2];
    const double r2 = dx * dx + dy * dy + dz * dz;
    const double r = std::sqrt(r2);
    // rinv is formed once and serves both the Coulomb and the repulsion term.
    return {dx, dy, dz, r2, r, 1.0 / r};
}

}  // namespace

/// The terms of one pair into a sink: dispersion, Coulomb, and the
/// repulsion below 25 Bohr, each energy as one increment of the running sum
/// s, which is returned.  The sum goes through by value, so that it stays in
/// a register while the gradient is written.
template <class Sink>
[[gnu::always_inline]] inline double pair_term(const NonbPair& p, const double* xyz, Sink& k,
                                               double s) {
    const auto [dx, dy, dz, r2, r, rinv] = pair_geometry(p, xyz);
    // sd = 0 drops dispersion and repulsion together and seqq = 0 drops Coulomb; pair_energy_count
    // counts by the same two tests.
    if (p.sd != 0.0) {
        const double r4 = r2 * r2;
        const double r6 = r2 * r4;
        const double r8 = r2 * r6;
        const double den6 = r6 + p.rd6;
        const double den8 = r8 + p.rd8;
        const double edisp = -p.sd * (p.c6 / den6 + p.c6c8 / den8);
        const double fd = p.sd * (6.0 * r4 * p.c6 / (den6 * den6) +
                                  8.0 * r6 * p.c6 * p.c8 / (den8 * den8));
        const double v[3] = {fd * dx, fd * dy, fd * dz};
        // Dispersion goes through add_sub and Coulomb and repulsion through sub_add, following
        // ff_nonb, where dispersion adds fd d to atom i while the other two subtract.
        k.add_sub(p.i3, p.j3, v);
        s = k.add_energy(s, edisp);
    }
    if (p.seqq != 0.0) {
        const double ecoul = p.seqq * rinv;
        const double fc = ecoul / r2;
        const double v[3] = {fc * dx, fc * dy, fc * dz};
        k.sub_add(p.i3, p.j3, v);
        s = k.add_energy(s, ecoul);
    }
    if (p.sd != 0.0) {
        if (r < c_repulsionCutoff) {
            const double erep = p.sdrp * std::exp(-p.rexp * r) * rinv;
            const double h = erep * (1.0 + p.rexp * r) / r2;
            const double v[3] = {h * dx, h * dy, h * dz};
            k.sub_add(p.i3, p.j3, v);
            s = k.add_energy(s, erep);
        } else {
            // Beyond the cut-off the sink is still told of the left-out repulsion, so each pair
            // with sd != 0 reports two energies, as pair_energy_count assumes.
            s = k.skip_energy(s);
        }
    }
    return s;
}

int pair_energy_count(const NonbPair& p) {
    // For example, sd != 0 with seqq = 0 gives 2, both non-zero gives 3 and both zero gives 0.
    return (p.sd != 0.0 ? 2 : 0) + (p.seqq != 0.0 ? 1 : 0);
}

void pair_picked(const NonbPairs& recs, const double* xyz, const std::vector<PickedTerm>& terms,
                 std::size_t lo, std::size_t hi, PairListSink& k) {
    for (std::size_t n = lo; n < hi; ++n) {
        const PickedTerm& t = terms[n];
        const NonbPair& p = recs.pairs[static_cast<std::size_t>(t.index)];
        // A writer term opens its entry with begin; any other term runs through a
        // PairSecondAtomSink starting at k.out, whose end position is copied back so the next term
        // continues there. The returned sum is not used.
        if (t.writer) {
            k.begin(t);
            pair_term(p, xyz, k, 0.0);
        } else {
            PairSecondAtomSink second{k.out};
            pair_term(p, xyz, second, 0.0);
            k.out = second.out;
        }
    }
}

void nonb_gradient(const NonbPairs& recs, const double* xyz, double& e, double* g) {
    DirectSink k{0.0, g};
    double s = 0.0;
    for (const NonbPair& p : recs.pairs) {
        // s is passed through pair_term and added to e once after the loop, like ff_nonb's s.
        s = pair_term(p, xyz, k, s);
    }
    e = e + s;
}

void nonb_energy(const NonbPairs& recs, const double* xyz, double& e) {
    // Each term goes straight into e with no cut-off, as in ff_nonbe, so this total can differ
    // from nonb_gradient's for pairs beyond 25 Bohr and in rounding.
    for (const NonbPair& p : recs.pairs) {
        const auto [dx, dy, dz, r2, r, rinv] = pair_geometry(p, xyz);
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
