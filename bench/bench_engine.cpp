// Speed of the optimizer and the dynamics on synthetic helical chains with
// bonds, angles and non-covalent pairs (generic parameters, not a real
// molecule).
#include <benchmark/benchmark.h>

#include <cmath>       // for cos, sin
#include <filesystem>  // for temp_directory_path, current_path
#include <memory>      // for unique_ptr
#include <ostream>     // for ostream
#include <sstream>     // for ostringstream
#include <string>      // for string
#include <vector>      // for vector

#include "dynamics/md.hpp"
#include "null_stream.hpp"
#include "ffenergy/ffdata.hpp"
#include "ffenergy/forcefield.hpp"
#include "optimizer/opt.hpp"

namespace {

using namespace kevra;

/// A carbon chain wound on a helix: bonds to the next atom, angles at every
/// inner atom, non-covalent pairs for atoms three or more apart.
struct Chain {
    // The term lists given to the force field, in 1-based atom numbers; ff is built from an
    // FFInput holding the address of this member and of screen.
    FFData data;
    Screening screen;
    std::vector<int> at;
    std::vector<double> q, c6xy, xyz;
    // Tables of c_nelem squared element-pair entries, each entry the same constant, so every
    // carbon pair sees the same parameters.
    std::vector<double> rdamp = std::vector<double>(c_nelem * c_nelem, 6.0);
    std::vector<double> c8c6 = std::vector<double>(c_nelem * c_nelem, 20.0);
    std::vector<double> reppref = std::vector<double>(c_nelem * c_nelem, 1.0);
    std::vector<double> repexp = std::vector<double>(c_nelem * c_nelem, 1.5);
    std::unique_ptr<ForceField> ff;

    // Makes nat carbon atoms (atomic number 6) with charges alternating +0.05 and -0.05, and an
    // nat by nat C6 table of 4.0 everywhere.
    explicit Chain(int nat) {
        screen.screenrd = {0.0, 0.0, 0.5, 0.5, 1.0, 1.0};
        // double(0.85f) is the float nearest 0.85 widened to double, not 0.85 itself.
        screen.screenes = {0.0, 0.0, double(0.85f), 1.0, 1.0, 0.0};
        at.assign(nat, 6);
        q.resize(nat);
        c6xy.assign(static_cast<std::size_t>(nat) * nat, 4.0);
        for (int i = 0; i < nat; ++i) {
            q[i] = i % 2 == 0 ? 0.05 : -0.05;
            const double phi = 1.745 * i;  // 100 degrees per atom
            // A small irregular displacement gives the optimizer work.
            const double wobble = 0.15 * std::sin(0.7 * i * i);
            // Atom i sits at angle phi on a circle of radius 1.7 and at height i; the wobble is
            // added to x and taken from z, and is 0 for atom 0.
            xyz.insert(xyz.end(), {1.7 * std::cos(phi) + wobble, 1.7 * std::sin(phi), 1.0 * i - wobble});
        }
        // nat - 1 bonds, each joining atoms i and i + 1 in 1-based numbering: 19 for nat 20.
        for (int i = 1; i < nat; ++i) {
            data.bondat.insert(data.bondat.end(), {i, i + 1});
            data.bondpar.insert(data.bondpar.end(), {2.85, 0.25, 5.0});
            ++data.nbond;
        }
        // nat - 2 angles, one per inner atom i, listed as i followed by its two neighbours.
        for (int i = 2; i < nat; ++i) {
            data.anglat.insert(data.anglat.end(), {i, i - 1, i + 1});
            data.anglpar.insert(data.anglpar.end(), {1.92, 0.3});
            ++data.nangl;
        }
        // Every pair with j at least i + 3, all of class 5; for nat 20 that is 17 + 16 + ... + 1 =
        // 153 pairs.
        for (int i = 1; i <= nat; ++i) {
            for (int j = i + 3; j <= nat; ++j) {
                data.nciat.insert(data.nciat.end(), {i, j, 5});
                ++data.nnci;
            }
        }
        // The tables are copied into the input; only data and screen go in by address.
        FFInput in;
        in.nat = nat;
        in.at = at;
        in.q = q;
        in.repexp = repexp;
        in.reppref = reppref;
        in.rdamp = rdamp;
        in.c8c6 = c8c6;
        in.c6xy = c6xy;
        in.ff = &data;
        in.screen = &screen;
        ff = std::make_unique<ForceField>(in);
    }
};

// Each iteration times one full optimization from the same start geometry, at 20 and 100 atoms.
void BM_Opt(benchmark::State& state) {
    const Chain chain(static_cast<int>(state.range(0)));
    int cycles = 0;
    for (auto _ : state) {
        // A fresh copy each iteration, since opt takes the coordinates by non-const reference.
        std::vector<double> xyz = chain.xyz;
        std::vector<double> g(xyz.size());
        double e = 0.0;
        bool fail = true;
        std::ostringstream out;
        opt(*chain.ff, xyz, g, 1.0, e, fail, 10000, out);
        const std::string text = out.str();
        // The cycle count is read back from the report: up to four characters after the last "
        // iter : " it printed, parsed by stoi.
        cycles = std::stoi(text.substr(text.rfind(" iter : ") + 8, 4));
        benchmark::DoNotOptimize(e);
    }
    state.counters["cycles"] = cycles;
    // Iterations times cycles, made a rate by the run's time and inverted: 50 iterations of 200
    // cycles in 1 s give 10000 cycles per second, 100 microseconds per cycle.
    state.counters["us_per_cycle"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * cycles,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Opt)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_Md(benchmark::State& state) {
    const Chain chain(static_cast<int>(state.range(0)));
    // md runs in a scratch directory under the system's temporary directory, so files it writes in
    // the working directory land there; the old directory is restored and the scratch one removed
    // after timing.
    const std::filesystem::path old = std::filesystem::current_path();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kevra-bench-engine";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    MdSettings s;
    s.temp = 400.0;
    s.nsteps = 1000;
    s.snap = Snapshots::On;
    s.ndump = 400;
    s.restart = Restart::No;
    s.thermo = Thermostat::On;
    s.ntraj = 1;
    s.dt = 1.0;
    // The dynamics report goes to a stream that discards it.
    bench::NullStream out;
    for (auto _ : state) {
        // Each iteration starts from the chain's coordinates, zero gradient and velocities, a new
        // random source and icount 0.
        std::vector<double> xyz = chain.xyz;
        std::vector<double> g(xyz.size()), velo(xyz.size());
        UniformSource rng;
        int icount = 0;
        md(*chain.ff, xyz, g, velo, s, icount, rng, out);
        benchmark::DoNotOptimize(xyz.data());
    }
    // Time per dynamics step: iterations times 1000 steps over the run's time, inverted.
    state.counters["us_per_step"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * s.nsteps,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Md)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
