// Structure reader of the rmsd program: $coord files (Bohr) and XYZ files
// (Angstrom), both handed back in Angstrom.
#pragma once

#include <ostream>  // for ostream
#include <string>   // for string
#include <vector>   // for vector

namespace kevra {

/// Reads one structure for rmsd and reports on `out` what it reads.
///
/// A file whose first record contains "$coord" is read in the $coord layout:
/// every record after it up to the first other record with a "$" is one atom
/// (x, y, z in Bohr and the element symbol, free format), converted with the
/// single-precision Angstrom-per-Bohr factor; the report completes the line
/// "reading..." with " turbomole file :  <file>".  Any other file is read as
/// XYZ: the atom count, a title record, then symbol, x, y, z (Angstrom) per
/// atom; the report is "reading..." with the count, then
/// "     XYZ file : <file>".  Element symbols are read past.
///
/// A missing file (an empty name included) prints
/// "  no input file <file> found !! " and throws FileError "<file>: no such
/// file", leaving `count` and `xyz` unchanged.
/// \param[out]   xyz    3 x count coordinates in Angstrom, grown with the atoms read
/// \param[inout] count  atom count of the file
/// \param[in]    file   the file name as given
/// Throws InputError (naming file and line) for an empty file, a blank atom
/// record in a $coord block, a structure without atoms (an empty $coord block
/// or an XYZ count of 0), a negative XYZ count, a malformed number (NaN and
/// Infinity included) or an XYZ file that ends before all its atoms.
void tmolrd(std::vector<double>& xyz, int& count, const std::string& file, std::ostream& out);

}  // namespace kevra
