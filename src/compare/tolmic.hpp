// The tolmic program: heavy-atom RMSD of two $coord files through rmsd.
#pragma once

#include <ostream>  // for ostream
#include <span>     // for span
#include <string>   // for string

namespace kevra {

// tolmic's own comparison routine; kevra's heavyrmsd (compare/heavyrmsd.hpp)
// differs in its selection, hence the namespace.
namespace tolmic {

/// Heavy-atom RMSD in Angstrom: the atoms with element number above 2 (no
/// hydrogen, hydroxyl hydrogens included, no helium) of both structures go to
/// "tmpcoord1" and "tmpcoord2", rmsd compares them, ".RMSD" is read and
/// deleted.
/// \param[in] xyz1, xyz2  3 x count coordinates in Bohr
/// \param[in] at          count element numbers, one list for both structures
double heavyrmsd(int count, std::span<const double> xyz1, std::span<const double> xyz2,
                 std::span<const int> at);

}  // namespace tolmic

/// Runs tolmic on its arguments (program name excluded): two $coord files,
/// names used whole.  Prints "heavy atom RMSD (Angstroem): <value>" on `out`
/// and returns 0.
/// Throws UsageError when a file name is missing or blank, FileError for a
/// missing or unreadable file, InputError for a file without atom records,
/// StopError "# atoms differ" when the atom counts differ, InputError naming
/// the first file and the atom's line for an atom whose element symbol
/// neither file gives readably, and the errors of rd and of the rmsd run.
/// Two molecules without an atom heavier than helium give NaN.
int main_tolmic(std::span<const std::string> args, std::ostream& out);

}  // namespace kevra
