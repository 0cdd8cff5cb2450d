// Where a kevra run stands, as far as its structure files are concerned: what
// `scoord.0`, `scoord.1`, ... hold at each moment, for the line that a stop
// signal leaves on standard error and for the note after an error.
//
// The notes are made by the program's main thread, the one that takes the
// stop signals.  A structure file's writing and the note of it are one step
// for the stop handler: the caller blocks the stop signals around both
// (StopSignalBlock), so that the handler never finds a file that its notes
// do not describe.  Removals need no note: the handler names only the files
// that are there.
#pragma once

#include <string>  // for string

namespace kevra {

/// The stages of a run that differ in what the numbered structure files hold.
enum class RunStage : int {
    Starting,        ///< before the working directory is locked: nothing touched
    SetUp,           ///< set-up and input optimisation: no structure written yet
    Dynamics,        ///< scoord.0 (the optimised input) and unoptimised snapshots
    Snapshots,       ///< the snapshots of the annealing being optimised in order
    Collecting,      ///< the optimised snapshots being read in and removed
    Writing,         ///< the conformers being written in energy order
    Written,         ///< every conformer written (a run without refinement)
    Refining,        ///< the force-field conformers written; the QM refinement runs
    WritingRefined,  ///< the refined conformers replacing the force-field ones
    Refined,         ///< the refined conformers written, no force-field one left
};

/// Begins the notes of a run: enters RunStage::SetUp with nothing written,
/// and notes the numbered structure files ("scoord." and digits) that stand
/// in the working directory before the run has written any (an earlier
/// run's, which the run replaces or removes in time).  Once, with the
/// directory locked, before the first structure file is written.  A
/// directory that cannot be listed throws FileError.
void begin_run_notes();

/// Room for the notes of up to `nopt` snapshot optimisations, made before the
/// dynamics; throws std::bad_alloc when there is none.
void reserve_stage_notes(int nopt);

/// Enters `stage`; `count` is the number of structures it works on: the
/// snapshots of the annealing (Snapshots, Collecting), the conformers
/// (Writing, Written, Refining, WritingRefined: the force-field ones; Refined:
/// the refined ones).  The progress of the stage starts at 0.  Not for
/// per-step loops.
void set_run_stage(RunStage stage, int count = 0) noexcept;

/// The structures the current stage has finished: files 1..done are written
/// (Writing, WritingRefined).
void note_stage_progress(int done) noexcept;

/// Snapshot `t` (Snapshots) has been optimised: its file now holds the
/// optimised structure, or, when the optimisation failed, still the one of
/// the dynamics.  Snapshots are noted in order.
void note_snapshot_optimised(int t, bool converged) noexcept;

/// Snapshot `number` of the dynamics has been written (equilibration and
/// annealing number theirs from 1 each, so the highest is kept).
void note_snapshot_written(int number) noexcept;

/// The current stage.
RunStage run_stage() noexcept;

/// kevra's stop report (set_stop_report): after the report's last line (see
/// StandardOutput::end_line_on_stop), one line on standard error that names
/// the signal, says that coord is back when the cleanup put it back (nothing
/// about coord when there was none to save, or when it could not be put back,
/// which the cleanup has said), and what every scoord.N file there holds, by
/// ranges: "kevra: stopped by SIGTERM; coord is back; scoord.0 is the
/// optimised input, scoord.1 to scoord.7 unoptimised snapshots of the dynamics
/// and scoord.8 to scoord.40 are from an earlier run".  Async-signal-safe.
void say_stop(int sig) noexcept;

/// After an error: what every scoord.N file there holds, as the stop report
/// says it ("scoord.0 is the optimised input and scoord.1 to scoord.7
/// unoptimised snapshots of the dynamics"); "" while the run has written no
/// structure file.
std::string structure_files_note();

}  // namespace kevra
