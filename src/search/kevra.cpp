// The main sequence of kevra: set-up, sampling, snapshot optimization and
// the force-field ensemble.
#include "search/kevra.hpp"

#include <algorithm>   // for fill
#include <cmath>    // for sqrt
#include <cstddef>  // for size_t
#include <new>      // for bad_alloc
#include <optional>  // for optional
#include <stdexcept>  // for logic_error
#include <vector>   // for vector

#include "common/error.hpp"
#include "common/ftn_format.hpp"
#include "common/shellcommand.hpp"
#include "common/stopsignals.hpp"
#include "common/threadteam.hpp"
#include "common/units.hpp"
#include "compare/heavyrmsd.hpp"
#include "dynamics/md.hpp"
#include "ffenergy/forcefield.hpp"
#include "ffenergy/forceteam.hpp"
#include "ffsetup/solventfile.hpp"
#include "optimizer/opt.hpp"
#include "search/coordsave.hpp"
#include "search/ensemble.hpp"
#include "search/ensemble_utils.hpp"
#include "search/ffensemble.hpp"
#include "search/options.hpp"
#include "search/refine.hpp"
#include "search/runstage.hpp"
#include "search/setup.hpp"
#include "search/snapshots.hpp"
#include "structio/coordfile.hpp"
#include "structio/worknames.hpp"

namespace kevra {

namespace {

constexpr const char* c_solvent = "solvent";

// Equilibration run before the annealing.
constexpr double c_equilTemp = 200.0;  // K
constexpr int c_equilSteps = 20000;
// The annealing starts at this temperature (K) and rises in three equal steps to Tmax.
constexpr double c_annealStart = 300.0;
constexpr int c_annealRuns = 4;

/// Writes conformers 1..n of `ens` to "scoord.<u>", each in its
/// principal-axes frame, from copies: the ensemble itself is left as it is.
void write_conformers(const Ensemble& ens, int n) {
    const int nat = ens.nat;
    const std::size_t per = 3 * static_cast<std::size_t>(nat);
    std::vector<double> rot(ens.rot);
    std::vector<double> xyz(per);
    for (int u = 1; u <= n; ++u) {
        std::copy_n(ens.slot(u), per, xyz.begin());
        axis_into(nat, ens.at, xyz, rot, u);
        const StopSignalBlock block;  // the file and its note as one step
        wrc(getname1(u), nat, xyz, ens.at);
        note_stage_progress(u);
    }
}

}  // namespace

int run_kevra(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    // A refused option is said after the banner; the help needs no lock.
    const OptionScan scan = [&] {
        try {
            return scan_options(args);
        } catch (const UsageError&) {
            out << kevra_banner();
            throw;
        }
    }();
    if (scan.outcome == ScanOutcome::Help) {
        out << kevra_banner() << kevra_help();
        out.flush();
        err << '\n';  // the empty stop text
        return 0;
    }
    // Every program the run will start is looked for before anything is
    // touched: a missing one would end the run only after the search.
    if (const std::string missing = missing_program_message(scan, on_search_path);
        !missing.empty()) {
        throw UsageError(missing);
    }
    // So are the user files the QM jobs will read (.CHRG and .UHF of the
    // ORCA methods): a malformed one would end the run only in its refinement.
    check_qm_user_files(scan.settings);
    set_stop_report(say_stop);
    // The lock and the save come before anything is read or reported: a run
    // that may not start says only why.
    CoordSave coord_save(err);
    begin_run_notes();

    out << kevra_banner();
    const RunSettings& s = scan.settings;
    const int nopt = compute_nopt(s);
    out << kevra_summary(s, nopt);
    out << list_write({" reading <solvent> ..."});

    // Set-up: the molecule, its force field and the non-bonded tables.  The
    // structure set is sized once the file has given its atoms, never by a
    // count alone.
    (void)rdsolvff0(c_solvent);
    const std::unique_ptr<MoleculeSetup> setup = setup_molecule(c_solvent, out);
    const Molecule& mol = setup->mol;
    const int nat = mol.nat;
    const ForceField& ff = *setup->ff;
    Ensemble ens;
    try {
        ens.allocate(nat, nopt);
        reserve_stage_notes(nopt);
    } catch (const std::bad_alloc&) {
        throw UsageError(snapshot_memory_message(s, nopt, nat));
    }

    ens.at = mol.at;
    std::vector<double> xyz = mol.xyz;
    std::vector<double> g(3 * static_cast<std::size_t>(nat));
    std::vector<double> velo(3 * static_cast<std::size_t>(nat));

    // Energy of the input structure as read.
    double e = 0.0;
    ff.energy_gradient(xyz.data(), e, g.data());
    double gsq = 0.0;
    for (double gk : g) {
        gsq += gk * gk;
    }
    require_finite(e, "the energy of the input structure");
    require_finite(gsq, "the gradient norm of the input structure");
    out << list_write({"total E(Re,input)=", e});
    out << list_write({"total G(Re,input)=", std::sqrt(gsq)});
    ens.xyz0 = xyz;
    std::fill(ens.rot.begin(), ens.rot.end(), -1.0);

    // The optimized input is structure 0 and the zero of all relative energies.
    out << list_write({"Cartesian optimization ", 0});
    bool fail = false;
    opt(ff, xyz, g, s.acc, e, fail, 50, out);
    require_finite(e, "the energy of the optimized input structure");
    ens.ecnf[0] = e;
    axis_into(nat, mol.at, xyz, ens.rot, 0);
    {
        const StopSignalBlock block;
        wrc(getname1(0), nat, xyz, mol.at);
        set_run_stage(RunStage::Dynamics);
    }

    // Equilibration, then annealing from 300 K to Tmax in four runs.  With
    // more than one thread the force evaluations of the dynamics run on a
    // team (for molecules large enough to gain from it), and each snapshot of
    // the annealing is optimized on a worker as soon as it is written.
    const ThreadPlan plan = plan_threads(thread_budget(), nat);
    std::optional<ThreadTeam> team;
    std::optional<ForceTeam> force_team;
    MdHooks hooks;
    hooks.snapshot_written = [](int t) { note_snapshot_written(t); };
    if (plan.md > 1) {
        team.emplace(plan.md);
        force_team.emplace(ff, *team);
        hooks.team = &*force_team;
    }
    UniformSource rng;
    int icount = 0;
    MdSettings md_run;
    md_run.temp = c_equilTemp;
    md_run.nsteps = c_equilSteps;
    md_run.snap = Snapshots::On;
    md_run.ndump = s.dump;
    md_run.restart = Restart::No;
    md_run.thermo = Thermostat::On;
    md_run.ntraj = 0;
    md_run.dt = s.dt;
    md(ff, xyz, g, velo, md_run, icount, rng, out, hooks);

    std::optional<SnapshotOptimizer> snapshot_stage;
    try {
        snapshot_stage.emplace(ff, s.acc, ens, plan.optimizers, plan.optimizers_with_md);
    } catch (const std::bad_alloc&) {
        throw UsageError(snapshot_memory_message(s, nopt, nat));
    }
    SnapshotOptimizer& snapshots = *snapshot_stage;
    hooks.snapshot_written = [&snapshots](int t) {
        note_snapshot_written(t);
        snapshots.submit(t);
    };
    icount = 0;
    double temp = c_annealStart;
    const double step = (s.tmax - c_annealStart) / 3.0;
    const std::string equals(27, '=');
    for (int k = 1; k <= c_annealRuns; ++k) {
        out << std::string(c_emptyLine);
        out << list_write({equals});
        out << list_write({"annealing step ", k});
        out << list_write({equals});
        md_run.temp = temp;
        md_run.nsteps = s.time;
        md_run.restart = Restart::Yes;
        md_run.ntraj = k;
        md(ff, xyz, g, velo, md_run, icount, rng, out, hooks);
        temp += step;
    }
    force_team.reset();
    team.reset();
    snapshots.use_all_workers();
    int n = icount;
    if (n > nopt) {
        throw std::logic_error("the annealing runs wrote more snapshots than the structure set holds");
    }
    out << std::string(c_emptyLine);
    out << list_write({"number of start conformations from MD:", n});
    out << std::string(c_emptyLine);

    // Optimization of every snapshot; a failed one keeps -1 in its moments.
    out << list_write({"Cartesian optimization blocks ", 1});
    set_run_stage(RunStage::Snapshots, n);
    snapshots.finish(n, out);
    // Every worker is joined before an external program runs (the -enan
    // comparisons, the refinement): under a process limit an idle thread
    // would take the place of the program.
    hooks.snapshot_written = nullptr;
    snapshot_stage.reset();
    std::fill(ens.dbl.begin(), ens.dbl.end(), 0);

    // Duplicates by moments and energy (and, with -enan, by RMSD).
    const FileRmsd file_rmsd = [](int i, int j) { return heavyrmsdfile(i, j); };
    mark_ff_duplicates(n, ens.ecnf, ens.rot, ens.dbl, s.enan ? &file_rmsd : nullptr);
    set_run_stage(RunStage::Collecting, n);
    const int m = collect_unique(n, nat, ens.ecnf, ens.rot, ens.dbl, ens.de, ens.xyznew);
    remove_numbered_files(c_conformerStem);
    set_run_stage(RunStage::Writing, m);
    n = m;
    ens.n = n;
    xyzsort(nat, n, ens.de, ens.xyznew);
    const OrderedListStats stats = write_ordered_list(n, ens.de, s.tboltz, s.ecut, out);
    ens.nlow = stats.m;

    // The conformers first: a coord that cannot go back loses no result, and
    // a refinement that fails or is stopped leaves them.
    write_conformers(ens, n);
    if (s.method != 0) {
        set_run_stage(RunStage::Refining, n);
        refine_ensemble(s, ens, coord_save, out);
    } else {
        set_run_stage(RunStage::Written, n);
        coord_save.restore();
    }
    out.flush();
    err << "all done.\n";
    return 0;
}

}  // namespace kevra
