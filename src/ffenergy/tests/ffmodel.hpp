// A small hand-built molecule with its force-field tables for the energy tests.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "common/units.hpp"
#include "ffenergy/ffdata.hpp"
#include "ffenergy/forcefield.hpp"
#include "ffenergy/nonbonded.hpp"
#include "ffenergy/restraints.hpp"

namespace kevra::test {

/// Owns every array that FFInput views.  Element-pair tables get smooth
/// made-up values; screening tables are those of the set-up.
struct Model {
    int nat = 0;
    std::vector<int> at;
    std::vector<double> xyz;
    std::vector<double> q;
    std::vector<double> c6xy;
    // Element-pair tables with c_nelem * c_nelem entries, indexed through epair(zi, zj). The
    // constructor fills every ordered pair of elements 1..c_nelem.
    std::vector<double> repexp = std::vector<double>(c_nelem * c_nelem);
    std::vector<double> reppref = std::vector<double>(c_nelem * c_nelem);
    std::vector<double> rdamp = std::vector<double>(c_nelem * c_nelem);
    std::vector<double> c8c6 = std::vector<double>(c_nelem * c_nelem);
    FFData ff;
    Screening sc;
    Restraints rs;
    // Set only by add_restraint. When it is false, input() hands the force field a null restraint
    // pointer, so rs is then ignored.
    bool use_restraints = false;

    Model(std::vector<int> elements, std::vector<double> coords)
        : nat(static_cast<int>(elements.size())), at(std::move(elements)), xyz(std::move(coords)) {
        q.resize(nat);
        c6xy.resize(static_cast<std::size_t>(nat) * nat);
        for (int i = 0; i < nat; ++i) {
            // Charges alternate in sign with a small drift by index: atom 0 gets 0.3, atom 1 gets
            // -0.24 and atom 2 gets 0.32.
            q[i] = (i % 2 == 0 ? 0.3 : -0.25) + 0.01 * i;
            for (int j = 0; j < nat; ++j) {
                // Only i + j and at[i] * at[j] enter, so the nat x nat table is symmetric.
                c6xy[i + nat * j] = 4.0 + 0.5 * (i + j) + 0.1 * at[i] * at[j];
            }
        }
        for (int zi = 1; zi <= c_nelem; ++zi) {
            for (int zj = 1; zj <= c_nelem; ++zj) {
                const std::size_t ep = epair(zi, zj);
                // The values depend only on zi + zj, so each table is symmetric in its two
                // elements. C-O (6, 8) gets repexp 2.3 and reppref 6.2, for example.
                repexp[ep] = 1.6 + 0.05 * (zi + zj);
                reppref[ep] = 2.0 + 0.3 * (zi + zj);
                rdamp[ep] = 4.5 + 0.1 * (zi + zj);
                c8c6[ep] = 18.0 + 1.5 * (zi + zj);
            }
        }
        sc.screenrd = {0.0, 0.0, 0.5, 0.5, 1.0, 1.0};
        // The 0.85 entry is rounded through single precision before it is stored.
        sc.screenes = {0.0, 0.0, double(0.85f), 1.0, 1.0, 0.0};
    }

    void add_bond(int i, int j, double r0, double k, double a) {
        ff.bondat.insert(ff.bondat.end(), {i, j});
        // Three parameters per bond, in the order r0, k, a. The atom numbers are stored as given,
        // and the tests pass them 1-based.
        ff.bondpar.insert(ff.bondpar.end(), {r0, k, a});
        ++ff.nbond;
    }
    void add_angle(int c, int a, int b, double th0, double k) {
        ff.anglat.insert(ff.anglat.end(), {c, a, b});
        ff.anglpar.insert(ff.anglpar.end(), {th0, k});
        ++ff.nangl;
    }
    /// A torsion with up to four (multiplicity, phase, barrier) triples.
    void add_torsion(int i, int j, int k, int l, double phi0, double kt,
                     std::vector<double> triples) {
        const int m = static_cast<int>(triples.size() / 3);
        // A torsion record is six ints: the four atoms, the triple count m and type 0. It also
        // takes fourteen doubles: phi0, kt, then up to four (multiplicity, phase, barrier)
        // triples, with unused slots left at 0.
        ff.torsat.insert(ff.torsat.end(), {i, j, k, l, m, 0});
        std::vector<double> par(14, 0.0);
        par[0] = phi0;
        par[1] = kt;
        for (std::size_t t = 0; t < triples.size(); ++t) {
            par[2 + t] = triples[t];
        }
        ff.torspar.insert(ff.torspar.end(), par.begin(), par.end());
        ++ff.ntors;
    }
    void add_outofplane(int i, int j, int k, int l, double om0, double kt, double s0) {
        // Out-of-plane terms share the torsion list and are marked by count 1 and type 2. par[2]
        // holds s0, which the tests vary to pick the energy form.
        ff.torsat.insert(ff.torsat.end(), {i, j, k, l, 1, 2});
        std::vector<double> par(14, 0.0);
        par[0] = om0;
        par[1] = kt;
        par[2] = s0;
        ff.torspar.insert(ff.torspar.end(), par.begin(), par.end());
        ++ff.ntors;
    }
    void add_hb(int a, int b, int x, double ca, double cb) {
        ff.hbat.insert(ff.hbat.end(), {a, b, x});
        ff.hbfac.insert(ff.hbfac.end(), {ca, cb});
        ++ff.nhb;
    }
    void add_pair(int i, int j, int cl) {
        ff.nciat.insert(ff.nciat.end(), {i, j, cl});
        ++ff.nnci;
    }
    void add_restraint(int a, int b, double r0, double k) {
        rs.restrat.insert(rs.restrat.end(), {a, b});
        rs.restrpar.insert(rs.restrpar.end(), {r0, k});
        ++rs.nrestr;
        use_restraints = true;
    }

    // The returned FFInput views this model's vectors and members, so the model must outlive it
    // and stay unchanged while a ForceField built from it is in use.
    FFInput input() const {
        FFInput in;
        in.nat = nat;
        in.at = at;
        in.q = q;
        in.repexp = repexp;
        in.reppref = reppref;
        in.rdamp = rdamp;
        in.c8c6 = c8c6;
        in.c6xy = c6xy;
        in.ff = &ff;
        in.screen = &sc;
        in.restraints = use_restraints ? &rs : nullptr;
        return in;
    }
    NonbTables tables() const {
        return NonbTables{nat, at.data(), q.data(), repexp.data(), reppref.data(),
                          rdamp.data(), c8c6.data(), c6xy.data()};
    }
};

/// Energy and gradient of the whole gradient path.
inline double path_energy(const ForceField& f, const std::vector<double>& xyz,
                          std::vector<double>* g = nullptr) {
    // gg starts at zero and is copied out only when the caller asks for it, so g may be null.
    std::vector<double> gg(xyz.size());
    double e = 0.0;
    f.energy_gradient(xyz.data(), e, gg.data());
    if (g != nullptr) {
        *g = gg;
    }
    return e;
}

/// Central differences of `energy` with step h (Bohr) for every coordinate.
inline std::vector<double> numeric_gradient(
    const std::function<double(const std::vector<double>&)>& energy, std::vector<double> xyz,
    double h = 1e-5) {
    std::vector<double> g(xyz.size());
    for (std::size_t m = 0; m < xyz.size(); ++m) {
        // xyz is a private copy, and each coordinate is restored before the next one moves. Each
        // energy call therefore sees exactly one displaced coordinate.
        const double keep = xyz[m];
        xyz[m] = keep + h;
        const double ep = energy(xyz);
        xyz[m] = keep - h;
        const double em = energy(xyz);
        xyz[m] = keep;
        // (E(x+h) - E(x-h)) / 2h has an error of order h^2. With h = 1e-5 that is far below the
        // test tolerances for smooth terms.
        g[m] = (ep - em) / (2.0 * h);
    }
    return g;
}

/// Sum of the gradient over all atoms, per direction.
inline std::array<double, 3> gradient_sum(const std::vector<double>& g) {
    std::array<double, 3> s{};
    for (std::size_t m = 0; m < g.size(); ++m) {
        // m % 3 sorts the components into x, y and z. For an energy that depends only on relative
        // positions, each total should be close to zero.
        s[m % 3] += g[m];
    }
    return s;
}

}  // namespace kevra::test
