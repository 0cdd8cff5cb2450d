// The ORCA job of one structure: the input file and the geometry file ORCA.XYZ.
#pragma once

#include <span>    // for span
#include <string>  // for string

namespace kevra {

/// Writes the ORCA job for one structure: the input file `file` (the callers
/// name it "inp") and the geometry file "ORCA.XYZ" that its last record names.
///
/// The charge is the integer of ".CHRG" (0 when the file does not exist); the
/// unpaired electrons are 1 for an odd electron count (sum of `at` minus the
/// charge) and 0 otherwise, replaced by the integer of ".UHF" when that file
/// exists.  The input holds the accuracy record ("! loosescf ..." for acc < 0,
/// "! opt ..." for 0 <= acc < 0.99 in single precision, "! looseopt ..." from
/// there on), the method records of `method` (1 HF-3c, 2 revPBE-D3), the
/// "%scf" block with a Hueckel guess when an element beyond krypton is present,
/// and "* xyzfile <charge> <multiplicity> ORCA.XYZ".  ORCA.XYZ holds one
/// record per atom: the lower-case symbol and x, y, z in Angstrom.
///
/// \param[in] file    name of the input file
/// \param[in] nat     number of atoms
/// \param[in] xyz     coordinates (Bohr), 3 * nat
/// \param[in] at      element numbers 1..107, nat
/// \param[in] method  method index, 1 or 2
/// \param[in] acc     accuracy scale; negative selects a single point
/// Both are work files (write_work_file).  Throws InputError for a malformed
/// ".CHRG" or ".UHF", FileError when a file cannot be created or written.
/// Prints nothing.
void wro(const std::string& file, int nat, std::span<const double> xyz, std::span<const int> at,
         int method, double acc);

}  // namespace kevra
