// Where a kevra run stands, as far as its structure files are concerned: what
// `scoord.0`, `scoord.1`, ... hold at each moment, for the line that a stop
// signal leaves on standard error and for the note after a failed refinement.
#pragma once

#include <string>  // for string

namespace kevra {

/// The stages of a run that differ in what the numbered structure files hold.
enum class RunStage : int {
    Starting,        ///< before the working directory is locked: nothing touched
    SetUp,           ///< set-up and input optimisation: no structure written yet
    Dynamics,        ///< scoord.0 (the optimised input) and unoptimised snapshots
    Snapshots,       ///< the snapshots being optimised in order, then compared
    Collecting,      ///< the optimised snapshots being read in and removed
    Writing,         ///< the conformers being written in energy order
    Written,         ///< every conformer written (a run without refinement)
    Refining,        ///< the force-field conformers written; the QM refinement runs
    WritingRefined,  ///< the refined conformers replacing the force-field ones
    Refined,         ///< the refined conformers written, no force-field one left
};

/// Enters `stage`; `count` is the number of structures it works on: the
/// snapshots of the annealing (Snapshots), the conformers (Writing, Written,
/// Refining, WritingRefined: the force-field ones; Refined: the refined ones).
/// The progress of the stage starts at 0.  Not for per-step loops.
void set_run_stage(RunStage stage, int count = 0) noexcept;

/// The structures the current stage has finished: files 1..done are written
/// (Snapshots: optimised; Writing, WritingRefined: written).
void note_stage_progress(int done) noexcept;

/// Snapshot `number` of the dynamics has been written (equilibration and
/// annealing number theirs from 1 each, so the highest is kept).
void note_snapshot_written(int number) noexcept;

/// The current stage.
RunStage run_stage() noexcept;

/// kevra's stop report (set_stop_report): after the report's last line (see
/// StandardOutput::end_line_on_stop), one line on standard error that names
/// the signal, says that coord is back when the cleanup put it back (nothing
/// about coord when there was none to save, or when it could not be put back,
/// which the cleanup has said), and what the scoord.N files hold now:
/// "kevra: stopped by SIGTERM; coord is back; scoord.0 is the optimised input
/// and scoord.1 to scoord.7 unoptimised snapshots of the dynamics".
/// Async-signal-safe.
void say_stop(int sig) noexcept;

/// After an error that ended a refinement before its conformers were all
/// written: where the force-field conformers are ("the force-field conformers
/// are kept in scoord.1 to scoord.12"); "" in every other stage.
std::string kept_conformers_note();

}  // namespace kevra
