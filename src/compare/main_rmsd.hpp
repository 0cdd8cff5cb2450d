// The rmsd program: all-atom best-fit RMSD of two structure files.
#pragma once

#include <ostream>  // for ostream
#include <span>     // for span
#include <string>   // for string

namespace kevra {

/// Runs rmsd on the command-line arguments (program name excluded; the first
/// two are the files, whole; missing ones read as empty names).  Prints the
/// banner, the reader's lines and "RMSD (Angstroem) = <value>" on `out`, and
/// writes the one record "(F10.6)" of the RMSD in Angstrom to the work file
/// ".RMSD" (write_work_file: a link there is replaced, a FIFO refused).
///
/// Returns the exit status: 0 after a comparison; 1 after "Error:" and the
/// line naming both files and counts when the atom counts differ, or after
/// "no convergence in svdcmp" (both on `out`, no .RMSD written).
/// Throws UsageError when a file name is missing or blank, FileError for a
/// missing or unreadable file and when .RMSD cannot be written, InputError
/// for malformed input and a structure without atoms; none of them writes
/// .RMSD.
int main_rmsd(std::span<const std::string> args, std::ostream& out);

}  // namespace kevra
