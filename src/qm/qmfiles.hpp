// Helpers shared by the QM single point and optimisation: running the outside
// program, removing a stale result first and reading a result back.
#pragma once

#include <span>         // for span
#include <string_view>  // for string_view

#include "common/shellcommand.hpp"  // for CommandEnd
#include "qm/methods.hpp"           // for QmMethod

namespace kevra::detail {

/// The refinement method `method` (1..6) for the routine `routine` ("qmsp",
/// "qmopt"); method 0 or an index outside the table throws
/// std::invalid_argument "<routine>: method index <method>".
const QmMethod& refinement_method(int method, const char* routine);

/// A QM command that has run, for the messages about its results.
struct QmJob {
    const char* command;  ///< the command text as the shell got it
    CommandEnd end;       ///< how it ended
};

/// Runs one of the fixed QM command texts through the shell in the working
/// directory (run_shell_command, so that a stop signal ends the QM program
/// too).  The exit status is not examined: the result files decide; it is
/// kept for the message about a result that is missing.  First the name
/// c_qmOutput is prepared as a work file (prepare_work_file): the output of
/// an earlier job, or a link there, is removed, so that the shell writes a
/// fresh regular file; a FIFO or device there is refused (FileError) before
/// the command starts.
QmJob run_qm_command(const char* command);

/// Throws FileError not_written_by(file, job) when `file` does not exist
/// after the job: the message names the command and, where the shell or the
/// start reported one, the cause ("the command could not be found: status
/// 127").
void require_written(const char* file, const QmJob& job);

/// Removes a result file left by an earlier job, so that a run which writes
/// nothing cannot pass the old value off as its own.  A missing file is fine;
/// one that cannot be removed throws FileError.
void remove_stale(const char* file);

/// The first value of `file`, left by `job`, read in free format as a double
/// (Hartree for ".QUENNA").  A missing file throws FileError (require_written),
/// an empty one or a first value that is not a number InputError, each naming
/// the file.
double read_energy_file(const char* file, const QmJob& job);

/// Reads `coord` back after brisko (`job`): the first record is skipped, then
/// x, y, z (Bohr) of each atom are the first three values of one record each.
/// `xyz` is changed only when every atom was read; a missing coord throws as
/// require_written says.
void read_coord_back(int nat, std::span<double> xyz, const QmJob& job);

/// True when `needle` occurs within the first 80 characters of `record`.
bool contains80(std::string_view record, std::string_view needle);

}  // namespace kevra::detail
