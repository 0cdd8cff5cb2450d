// The rmsd program: all-atom best-fit RMSD of two structure files.
#pragma once

#include <ostream>  // for ostream
#include <span>     // for span
#include <string>   // for string

namespace kevra {

/// Runs rmsd on the command-line arguments (program name excluded; the first
/// two are the files, whole; missing ones read as empty names).  Prints the
/// banner, the reader's lines and "RMSD (Angstroem) = <value>" on `out`, and
/// writes the one record "(F10.6)" of the RMSD in Angstrom to ".RMSD".
///
/// Returns the exit status: 0 after a comparison; 1 after "Error:" and the
/// line naming both files and counts when the atom counts differ, or after
/// "no convergence in svdcmp" (both on `out`, no .RMSD written).
/// Throws InputError for malformed input and FileError when .RMSD cannot be
/// written.
int main_rmsd(std::span<const std::string> args, std::ostream& out);

}  // namespace kevra
