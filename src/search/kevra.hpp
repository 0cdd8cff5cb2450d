// The conformer search of kevra, from the command line to "all done.".
#pragma once

#include <ostream>  // for ostream
#include <span>     // for span
#include <string>   // for string

namespace kevra {

/// Runs kevra in the working directory with the program's arguments (without
/// the program name): banner, option scan (help and stop, or summary),
/// set-up from "solvent", input optimization, equilibration and four
/// annealing runs, snapshot optimizations, duplicate removal, the ordered
/// list, and either the final conformer files "scoord.1", "scoord.2", ...
/// (no QM method) or the QM refinement.  Report lines go to `out`; the stop
/// texts ("all done.", the empty one after the help) go to `err`.
///
/// Returns 0 on a normal end.  Throws UsageError for refused options, another
/// run in the working directory, an existing "coord.kevra_save" or a "coord"
/// that links to a work file (nothing touched in these three) and molecules
/// the force field or the dynamics cannot treat; InputError / FileError for
/// bad or missing files; StopError("too many FF terms").  The working
/// directory is locked from the save of "coord" to the return (CoordSave).
/// Once "coord" has been saved it is put back on every way out, an ending by
/// a stop signal included when the program has installed the stop handler
/// (install_stop_handlers); a way out by an exception that cannot put it
/// back leaves that for unreported_restore_failure().
int run_kevra(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace kevra
