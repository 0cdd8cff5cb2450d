// The conformer search of kevra, from the command line to "all done.".
#pragma once

#include <ostream>  // for ostream
#include <span>     // for span
#include <string>   // for string

namespace kevra {

/// Runs kevra in the working directory with the program's arguments (without
/// the program name): option scan (banner and help, or a refusal after the
/// banner), a look for every program the run will start (rmsd for -enan and
/// the QM options, the QM option's own programs: a missing one is refused
/// with UsageError before anything is touched), a read of the user files
/// that the QM jobs will read (check_qm_user_files: a malformed ".CHRG" or
/// ".UHF" of an ORCA method is refused, InputError or FileError, before
/// anything is touched), the lock of the working directory and the save of
/// "coord" (a run
/// that may not start says only why), banner and summary, set-up from
/// "solvent", input optimization, equilibration and four
/// annealing runs, snapshot optimizations, duplicate removal, the ordered
/// list, the conformer files "scoord.1", "scoord.2", ... and, with a QM
/// method, the QM refinement, whose conformers replace them.  Report lines go to `out`; the stop
/// texts ("all done.", the empty one after the help) go to `err`.
///
/// Returns 0 on a normal end.  Throws UsageError for refused options, a
/// working directory that cannot be listed, another run (or a program one
/// started) in the working directory, an existing "coord.kevra_save" or a
/// "coord" that links to a work file (nothing touched in these) and
/// molecules the force field or the dynamics cannot treat; InputError /
/// FileError for bad or missing files; StopError("too many FF terms").  The
/// working directory is locked from before the banner to the return, and
/// the programs the run starts hold the lock while they live (CoordSave).
/// The conformer files are written before "coord" goes back and before a
/// refinement, so that neither a "coord" that cannot go back nor a failed
/// refinement loses the force-field results.  The stage of the run
/// (runstage.hpp) is kept for the stop report, which run_kevra sets
/// (set_stop_report(say_stop)).
/// Once "coord" has been saved it is put back on every way out, an ending by
/// a stop signal included when the program has installed the stop handler
/// (install_stop_handlers); a way out by an exception that cannot put it
/// back leaves that for unreported_restore_failure().
int run_kevra(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace kevra
