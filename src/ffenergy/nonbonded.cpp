// Non-covalent pair terms from the plain tables.
#include "ffenergy/nonbonded.hpp"

#include <cmath>  // for sqrt, exp

namespace kevra {

namespace {

/// Distance vector r_i - r_j (Bohr), its square and its length.
struct PairGeom {
    // r_i - r_j; each gradient update below adds a multiple of it to atom i and the same multiple,
    // negated, to atom j.
    double d[3];
    double r2;
    double r;
};

// Atom numbers are 1-based, so atom n's three coordinates start at offset 3 * (n - 1).
inline PairGeom pair_geom(const double* xyz, int i, int j) {
    PairGeom p;
    const double* a = xyz + 3 * (i - 1);
    const double* b = xyz + 3 * (j - 1);
    p.d[0] = a[0] - b[0];
    p.d[1] = a[1] - b[1];
    p.d[2] = a[2] - b[2];
    p.r2 = p.d[0] * p.d[0] + p.d[1] * p.d[1] + p.d[2] * p.d[2];
    p.r = std::sqrt(p.r2);
    return p;
}

}  // namespace

void ff_nonb(const FFData& ff, const Screening& sc, const NonbTables& t, const double* xyz,
             double& e, double* g) {
    // A zero or negative count returns before anything is read, so e and g stay as they are.
    if (ff.nnci <= 0) {
        return;
    }
    // The pair energies are summed in s and added to e once at the end, the same order of
    // additions as the record loop nonb_gradient uses.
    double s = 0.0;
    for (int k = 0; k < ff.nnci; ++k) {
        const int i = ff.nciat[3 * k];
        const int j = ff.nciat[3 * k + 1];
        // The third entry of each triple is the 1-based class that selects the dispersion and
        // Coulomb screening factors.
        const int cl = ff.nciat[3 * k + 2];
        const std::size_t ep = epair(t.at[i - 1], t.at[j - 1]);
        const PairGeom p = pair_geom(xyz, i, j);
        const double rd = t.rdamp[ep];
        const double c6 = t.c6xy[(j - 1) + static_cast<std::size_t>(t.nat) * (i - 1)];
        const double sd = sc.screenrd[cl - 1];
        const double se = sc.screenes[cl - 1];
        const double r4 = p.r2 * p.r2;
        const double r6 = p.r2 * r4;
        const double r8 = p.r2 * r6;
        const double rd2 = rd * rd;
        const double rd6 = rd2 * rd2 * rd2;
        const double rd8 = rd6 * rd2;
        const double c8 = t.c8c6[ep];
        const double den6 = r6 + rd6;
        const double den8 = r8 + rd8;
        double* gi = g + 3 * (i - 1);
        double* gj = g + 3 * (j - 1);

        const double edisp = -sd * (c6 / den6 + c6 * c8 / den8);
        // fd is (dE/dr)/r of the dispersion: -sd c6/(r^6+R^6) differentiates to 6 r^5 sd
        // c6/den6^2, and dividing by r leaves r^4; the r^-8 term likewise leaves 8 r^6.
        const double fd = sd * (6.0 * r4 * c6 / (den6 * den6) + 8.0 * r6 * c6 * c8 / (den8 * den8));
        for (int m = 0; m < 3; ++m) {
            gi[m] += fd * p.d[m];
            gj[m] -= fd * p.d[m];
        }
        s = s + edisp;

        const double ecoul = se * t.q[i - 1] * t.q[j - 1] * (1.0 / p.r);
        // ecoul = se qi qj / r has dE/dr = -ecoul/r, so the gradient on i is -(ecoul/r^2) d, hence
        // the minus on gi.
        const double fc = ecoul / p.r2;
        for (int m = 0; m < 3; ++m) {
            gi[m] -= fc * p.d[m];
            gj[m] += fc * p.d[m];
        }
        s = s + ecoul;

        // Only this path drops repulsion beyond the cut-off; ff_nonbe adds it at every distance,
        // so the two totals differ for pairs farther apart than 25 Bohr.
        if (p.r < c_repulsionCutoff) {
            const double rexp = t.repexp[ep];
            const double erep = sd * t.reppref[ep] * std::exp(-rexp * p.r) * (1.0 / p.r);
            // For E = A exp(-a r)/r, dE/dr = -E (1 + a r)/r, and dividing by r gives -h; for
            // example a = 1 and r = 2 give h = 3E/4.
            const double h = erep * (1.0 + rexp * p.r) / p.r2;
            for (int m = 0; m < 3; ++m) {
                gi[m] -= h * p.d[m];
                gj[m] += h * p.d[m];
            }
            s = s + erep;
        }
    }
    e = e + s;
}

void ff_nonbe(const FFData& ff, const Screening& sc, const NonbTables& t, const double* xyz,
              std::span<double> epair_out, std::span<double, 3> esum) {
    esum[0] = 0.0;
    esum[1] = 0.0;
    esum[2] = 0.0;
    // With zero or one pair the loop is skipped: no pair is evaluated and epair_out is left as it
    // was.
    if (ff.nnci < 2) {
        return;
    }
    for (int k = 0; k < ff.nnci; ++k) {
        const int i = ff.nciat[3 * k];
        const int j = ff.nciat[3 * k + 1];
        const int cl = ff.nciat[3 * k + 2];
        const std::size_t ep = epair(t.at[i - 1], t.at[j - 1]);
        const PairGeom p = pair_geom(xyz, i, j);
        const double rd = t.rdamp[ep];
        const double c6 = t.c6xy[(j - 1) + static_cast<std::size_t>(t.nat) * (i - 1)];
        const double sd = sc.screenrd[cl - 1];
        const double se = sc.screenes[cl - 1];
        const double r4 = p.r2 * p.r2;
        const double r6 = p.r2 * r4;
        const double r8 = p.r2 * r6;
        const double rd2 = rd * rd;
        const double rd6 = rd2 * rd2 * rd2;
        const double rd8 = rd6 * rd2;
        const double edisp = -sd * (c6 / (r6 + rd6) + c6 * t.c8c6[ep] / (r8 + rd8));
        const double ecoul = se * t.q[i - 1] * t.q[j - 1] * (1.0 / p.r);
        const double erep =
            sd * t.reppref[ep] * std::exp(-t.repexp[ep] * p.r) * (1.0 / p.r);
        epair_out[k] = edisp + ecoul + erep;
        esum[0] = esum[0] + edisp;
        esum[1] = esum[1] + ecoul;
        esum[2] = esum[2] + erep;
    }
}

}  // namespace kevra
