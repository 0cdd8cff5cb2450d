// Microseconds per dynamics step of real molecules (examples/butane, 14
// atoms; examples/dodecanediol, 40; bench/data/dotriacontanediol, 100), with
// the serial gradient path and with thread teams of 2, 4 and 8.
#include <benchmark/benchmark.h>

#include <filesystem>  // for path, temp_directory_path, current_path
#include <memory>      // for unique_ptr
#include <ostream>     // for ostream
#include <string>      // for string
#include <vector>      // for vector

#include "common/threadteam.hpp"
#include "dynamics/md.hpp"
#include "null_stream.hpp"
#include "ffenergy/forceteam.hpp"
#include "search/setup.hpp"

namespace {

using namespace kevra;

// Solvent files of three molecules with 14, 40 and 100 atoms, picked by the first benchmark
// argument as index 0 to 2, each under the tree named by KEVRA_SOURCE_DIR.
const char* const c_molecules[] = {
    KEVRA_SOURCE_DIR "/examples/butane/solvent",
    KEVRA_SOURCE_DIR "/examples/dodecanediol/solvent",
    KEVRA_SOURCE_DIR "/bench/data/dotriacontanediol/solvent",
};

void BM_MdStep(benchmark::State& state) {
    bench::NullStream out;
    // The molecule is set up once, outside the timed loop, and its report is discarded.
    const std::unique_ptr<MoleculeSetup> mol = setup_molecule(c_molecules[state.range(0)], out);
    const int threads = static_cast<int>(state.range(1));
    const std::filesystem::path old = std::filesystem::current_path();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kevra-bench-threads";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    // The team is built even for one thread, but then hooks.team stays null and md takes the
    // serial gradient path.
    ThreadTeam team(threads);
    ForceTeam ft(*mol->ff, team);
    MdHooks hooks;
    hooks.team = threads > 1 ? &ft : nullptr;
    MdSettings s;
    s.temp = 500.0;
    s.nsteps = 2000;
    s.snap = Snapshots::On;
    s.ndump = 1000;
    s.restart = Restart::No;
    s.thermo = Thermostat::On;
    s.ntraj = 1;
    s.dt = 1.0;
    // Every iteration restarts from the molecule's setup coordinates and runs 2000 steps.
    for (auto _ : state) {
        std::vector<double> xyz = mol->mol.xyz;
        std::vector<double> g(xyz.size()), velo(xyz.size());
        UniformSource rng;
        int icount = 0;
        md(*mol->ff, xyz, g, velo, s, icount, rng, out, hooks);
        benchmark::DoNotOptimize(xyz.data());
    }
    state.counters["atoms"] = mol->mol.nat;
    // Iterations times 2000 steps over wall-clock time, inverted: time per step.
    state.counters["us_per_step"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * s.nsteps,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}
// Twelve runs, each molecule with 1, 2, 4 and 8 threads; UseRealTime times by wall clock, since
// the default CPU time counts only the benchmark thread and would leave out the work of the
// others.
BENCHMARK(BM_MdStep)
    ->ArgNames({"molecule", "threads"})
    ->ArgsProduct({{0, 1, 2}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
