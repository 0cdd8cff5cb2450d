// The ORCA job of one structure: the input file and the geometry file ORCA.XYZ.
#pragma once

#include <optional>  // for optional
#include <span>      // for span
#include <string>    // for string

namespace kevra {

/// The user's charge file: when it exists, its first value is the molecular
/// charge of every ORCA job.
inline constexpr const char* c_chargeFile = ".CHRG";
/// The user's spin file: when it exists, its first value is the number of
/// unpaired electrons of every ORCA job.
inline constexpr const char* c_unpairedFile = ".UHF";

/// The integer of the optional user file `file` (c_chargeFile,
/// c_unpairedFile): its first value, read in free format; nothing when no
/// file is there.  A file that is there but empty, whose first value is no
/// integer, or that cannot be read throws InputError "<file>, line <L>:
/// <what>" or FileError "<file>: cannot open (<cause>)".
std::optional<int> read_optional_int(const char* file);

/// Reads c_chargeFile and c_unpairedFile as each ORCA job (wro) reads them,
/// so that a run can refuse a malformed one before its work; throws what
/// read_optional_int throws.
void check_orca_user_files();

/// Writes the ORCA job for one structure: the input file `file` (the callers
/// name it "inp") and the geometry file "ORCA.XYZ" that its last record names.
///
/// The charge is the integer of ".CHRG" (0 when the file does not exist); the
/// unpaired electrons are 1 for an odd electron count (sum of `at` minus the
/// charge) and 0 otherwise, replaced by the integer of ".UHF" when that file
/// exists (both read anew for each job, read_optional_int).  The input holds the accuracy record ("! loosescf ..." for acc < 0,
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
