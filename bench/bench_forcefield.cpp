// Speed of the force-field energy: the gradient path, its pair loop and its
// bonded terms alone, and the energy-only path, on synthetic 20- and 100-atom
// molecules.  The counter "pair" is the time per listed non-covalent pair.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "common/units.hpp"
#include "ffenergy/reference/bonded.hpp"
#include "ffenergy/ffdata.hpp"
#include "ffenergy/forcefield.hpp"
#include "ffenergy/nonbonded.hpp"

namespace {

using namespace kevra;

/// A folded chain of C, N, O and H atoms about 2.8 Bohr apart, with bonds,
/// angles and torsions along the chain, a few hydrogen bonds and every atom
/// pair listed with the screening classes 3 to 6.
struct Molecule {
    // xyz holds three coordinates per atom and q one charge per atom; c6xy is an nat by nat table
    // indexed i + nat * j.
    int nat;
    std::vector<int> at;
    std::vector<double> xyz, q, c6xy;
    // Element-pair tables, filled by the constructor at the slots epair gives.
    std::vector<double> repexp = std::vector<double>(c_nelem * c_nelem);
    std::vector<double> reppref = std::vector<double>(c_nelem * c_nelem);
    std::vector<double> rdamp = std::vector<double>(c_nelem * c_nelem);
    std::vector<double> c8c6 = std::vector<double>(c_nelem * c_nelem);
    // input() hands ff and sc to ForceField by address, so a Molecule must outlive every
    // ForceField built from it.
    FFData ff;
    Screening sc;

    explicit Molecule(int n) : nat(n) {
        // Atomic numbers repeating every six atoms: atom index 8 gives 8 % 6 = 2, hence 7,
        // nitrogen.
        static const int elements[] = {6, 6, 7, 6, 8, 1};
        for (int i = 0; i < n; ++i) {
            at.push_back(elements[i % 6]);
            // a helix of radius 4 Bohr with 2.8 Bohr between neighbours
            const double t = 0.62 * i;
            xyz.push_back(4.0 * std::cos(t));
            xyz.push_back(4.0 * std::sin(t));
            xyz.push_back(0.9 * i);
            // Charges follow 0.35 sin(1.7 i), so they vary in sign and size between -0.35 and
            // 0.35.
            q.push_back(0.35 * std::sin(1.7 * i));
        }
        c6xy.resize(static_cast<std::size_t>(n) * n);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                // Depends only on the sum of the two atomic numbers, so the table is symmetric; a
                // carbon-nitrogen pair gets 10 + 2 * 13 = 36.
                c6xy[i + n * j] = 10.0 + 2.0 * (at[i] + at[j]);
            }
        }
        for (int zi = 1; zi <= c_nelem; ++zi) {
            for (int zj = 1; zj <= c_nelem; ++zj) {
                // Each value grows with zi + zj; for carbon and oxygen (sum 14) repexp is 2.3,
                // reppref 6.2, rdamp 5.9 and c8c6 39.
                const std::size_t ep = epair(zi, zj);
                repexp[ep] = 1.6 + 0.05 * (zi + zj);
                reppref[ep] = 2.0 + 0.3 * (zi + zj);
                rdamp[ep] = 4.5 + 0.1 * (zi + zj);
                c8c6[ep] = 18.0 + 1.5 * (zi + zj);
            }
        }
        sc.screenrd = {0.0, 0.0, 0.5, 0.5, 1.0, 1.0};
        sc.screenes = {0.0, 0.0, double(0.85f), 1.0, 1.0, 0.0};
        // n - 1 bonds between neighbours and n - 2 angles with the inner atom first, in 1-based
        // numbering.
        for (int i = 1; i < n; ++i) {
            ff.bondat.insert(ff.bondat.end(), {i, i + 1});
            ff.bondpar.insert(ff.bondpar.end(), {2.8, 0.2, 5.0});
            ++ff.nbond;
        }
        for (int i = 2; i < n; ++i) {
            ff.anglat.insert(ff.anglat.end(), {i, i - 1, i + 1});
            ff.anglpar.insert(ff.anglpar.end(), {1.9, 0.1});
            ++ff.nangl;
        }
        // n - 3 torsions along the chain, each taking six integers in torsat and fourteen doubles
        // in torspar, the unset parameters left at 0.
        for (int i = 1; i + 3 <= n; ++i) {
            ff.torsat.insert(ff.torsat.end(), {i, i + 1, i + 2, i + 3, 2, 0});
            std::vector<double> par(14, 0.0);
            par[0] = 1.1;
            par[1] = 0.5;
            par[2] = 3.0, par[3] = c_pi, par[4] = 0.01;
            par[5] = 1.0, par[6] = 0.0, par[7] = 0.005;
            ff.torspar.insert(ff.torspar.end(), par.begin(), par.end());
            ++ff.ntors;
        }
        // Terms start at atoms 1, 5, 9 and so on; par[2] is 1 at i = 1, 9, 17 and 0 at i = 5, 13,
        // so the two forms alternate.
        for (int i = 1; i + 3 <= n; i += 4) {
            // out-of-plane terms at every fourth atom, both forms
            ff.torsat.insert(ff.torsat.end(), {i + 1, i, i + 2, i + 3, 1, 2});
            std::vector<double> par(14, 0.0);
            par[0] = 0.2;
            par[1] = 0.03;
            par[2] = (i % 8 == 1) ? 1.0 : 0.0;
            ff.torspar.insert(ff.torspar.end(), par.begin(), par.end());
            ++ff.ntors;
        }
        // Starts at i = 1, 7, 13 while i + 7 <= n; for i = 1 the atoms 3, 5 and 6 are N, O and H
        // from the element cycle.
        for (int i = 1; i + 7 <= n; i += 6) {
            ff.hbat.insert(ff.hbat.end(), {i + 2, i + 4, i + 5});  // N ... O bridged by H
            ff.hbfac.insert(ff.hbfac.end(), {1.2, 0.9});
            ++ff.nhb;
        }
        // Lists all n(n - 1)/2 pairs, larger index first, the class cycling 3, 4, 5, 6 from one
        // pair to the next: 190 pairs at 20 atoms, 4950 at 100.
        int cl = 3;
        for (int i = 1; i <= n; ++i) {
            for (int j = i + 1; j <= n; ++j) {
                ff.nciat.insert(ff.nciat.end(), {j, i, cl});
                ++ff.nnci;
                cl = cl == 6 ? 3 : cl + 1;
            }
        }
    }

    // Copies the tables into a fresh FFInput; only ff and sc go in by address.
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
        return in;
    }
};

// Time per non-covalent pair: nnci per iteration, divided by the run's time and inverted; 4950
// pairs times 1000 iterations in 0.5 s give 9.9 million pairs per second, about 0.1 microsecond
// each.
void per_pair(benchmark::State& state, const Molecule& m) {
    state.counters["pair"] = benchmark::Counter(
        static_cast<double>(m.ff.nnci),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Full energy and gradient through ForceField on fixed coordinates, so every iteration does the
// same work.
void BM_GradientPath(benchmark::State& state) {
    const Molecule m(static_cast<int>(state.range(0)));
    const ForceField f(m.input());
    std::vector<double> g(m.xyz.size());
    double e = 0.0;
    for (auto _ : state) {
        f.energy_gradient(m.xyz.data(), e, g.data());
        benchmark::DoNotOptimize(e);
        // ClobberMemory makes the writes into g count as observed, so the compiler cannot drop
        // them.
        benchmark::ClobberMemory();
    }
    per_pair(state, m);
}

// Only the ForceField's non-covalent pair loop, writing into a gradient zeroed once before timing.
void BM_PairLoop(benchmark::State& state) {
    const Molecule m(static_cast<int>(state.range(0)));
    const ForceField f(m.input());
    std::vector<double> g(m.xyz.size(), 0.0);
    double e = 0.0;
    for (auto _ : state) {
        f.ff_nonb(m.xyz.data(), e, g.data());
        benchmark::DoNotOptimize(e);
        benchmark::ClobberMemory();
    }
    per_pair(state, m);
}

// The same pair loop straight from the tables, as the reference for the records.
void BM_PairLoopPlainTables(benchmark::State& state) {
    const Molecule m(static_cast<int>(state.range(0)));
    // Raw pointers into the Molecule's vectors; nothing is copied.
    const NonbTables t{m.nat, m.at.data(), m.q.data(), m.repexp.data(), m.reppref.data(),
                       m.rdamp.data(), m.c8c6.data(), m.c6xy.data()};
    std::vector<double> g(m.xyz.size(), 0.0);
    double e = 0.0;
    for (auto _ : state) {
        ff_nonb(m.ff, m.sc, t, m.xyz.data(), e, g.data());
        benchmark::DoNotOptimize(e);
        benchmark::ClobberMemory();
    }
    per_pair(state, m);
}

// Bonded terms through ForceField; there is no per-pair counter, since nnci does not measure this
// work.
void BM_Bonded(benchmark::State& state) {
    const Molecule m(static_cast<int>(state.range(0)));
    const ForceField f(m.input());
    std::vector<double> g(m.xyz.size());
    double e = 0.0;
    for (auto _ : state) {
        f.ff_eg(m.xyz.data(), e, g.data());
        benchmark::DoNotOptimize(e);
        benchmark::ClobberMemory();
    }
}

// The bonded terms straight from the term lists, as the reference for the records.
void BM_BondedPlainLists(benchmark::State& state) {
    const Molecule m(static_cast<int>(state.range(0)));
    std::vector<double> g(m.xyz.size());
    double e = 0.0;
    for (auto _ : state) {
        // The free ff_eg over the raw term lists, with no ForceField built.
        ff_eg(m.ff, nullptr, m.nat, m.at.data(), m.xyz.data(), e, g.data());
        benchmark::DoNotOptimize(e);
        benchmark::ClobberMemory();
    }
}

// Energy without gradient, so there is no gradient array and no ClobberMemory.
void BM_EnergyOnly(benchmark::State& state) {
    const Molecule m(static_cast<int>(state.range(0)));
    const ForceField f(m.input());
    double e = 0.0;
    for (auto _ : state) {
        f.ff_e(m.xyz.data(), e);
        benchmark::DoNotOptimize(e);
    }
    per_pair(state, m);
}

// Each benchmark runs at 20 and 100 atoms.
BENCHMARK(BM_GradientPath)->Arg(20)->Arg(100);
BENCHMARK(BM_PairLoop)->Arg(20)->Arg(100);
BENCHMARK(BM_PairLoopPlainTables)->Arg(20)->Arg(100);
BENCHMARK(BM_Bonded)->Arg(20)->Arg(100);
BENCHMARK(BM_BondedPlainLists)->Arg(20)->Arg(100);
BENCHMARK(BM_EnergyOnly)->Arg(20)->Arg(100);

}  // namespace
