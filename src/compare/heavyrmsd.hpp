// RMSD comparisons that run the rmsd program: kevra's heavy-atom comparison
// with hydroxyl hydrogens, its all-atom comparison of two conformer files, and
// the scratch-file round trip that tolmic shares.
#pragma once

#include <span>         // for span
#include <string>       // for string
#include <string_view>  // for string_view
#include <vector>       // for vector

namespace kevra {

/// The command that compares the scratch pair; rmsd is the first on PATH.
inline constexpr std::string_view c_rmsdScratchCommand = "rmsd tmpcoord1 tmpcoord2 >/dev/null";
/// Hydroxyl limit of kevra's comparisons, Angstrom, single precision.
inline constexpr float c_ohLimitKevra = 1.1f;

/// True when atom `a` (0-based) is a hydrogen and some other atom that is an
/// oxygen lies closer than `limit` Angstrom.  The distance is taken in Bohr in
/// double precision, rounded to single precision, widened and multiplied by
/// 0.52917726; the test is strict.
/// \param[in] xyz  3 x nat coordinates in Bohr
/// \param[in] at   nat element numbers
bool ohbonded(int nat, int a, std::span<const double> xyz, std::span<const int> at,
              float limit = c_ohLimitKevra);

/// The atoms kevra compares: element number above 2, or a hydrogen that
/// ohbonded finds bonded in either structure, so both scratch files hold the
/// same atoms.
std::vector<bool> heavy_oh_selection(int nat, std::span<const int> at, std::span<const double> xyz1,
                                     std::span<const double> xyz2);

/// Writes the selected atoms of both structures (Bohr) to the work files
/// "tmpcoord1" and "tmpcoord2" (write_work_file; a FIFO or device of either
/// name is refused before anything is written) as $coord files with
/// (3F22.12,5X,A2) records, runs c_rmsdScratchCommand, removes the two
/// scratch files and returns the RMSD in Angstrom read from ".RMSD" (see
/// run_rmsd_command).  With no atom selected nothing is written or run and
/// the result is NaN.  A coordinate that its field cannot hold apart throws
/// NumericError (require_coord_field).
double compare_scratch_pair(std::span<const double> xyz1, std::span<const double> xyz2,
                            std::span<const int> at, const std::vector<bool>& keep);

/// Deletes ".RMSD" (prepare_work_file: a link there is removed, a FIFO or
/// device refused), runs `command` through the shell with run_shell_command
/// (its status is not examined), reads the first free-format number of
/// ".RMSD" (NaN and Infinity included, as rmsd writes them) and deletes it.
/// A stop signal meanwhile removes ".RMSD" (and, in compare_scratch_pair,
/// the scratch pair).
/// Throws FileError when rmsd left no ".RMSD" (not_written_by: the command
/// and how it ended), InputError when it holds no number; the file is
/// removed in every case.
double run_rmsd_command(const std::string& command);

/// Heavy-atom RMSD in Angstrom of two structures of one molecule: atoms
/// heavier than helium and hydroxyl hydrogens (heavy_oh_selection).
/// \param[in] at    nat element numbers, the same for both structures
/// \param[in] xyz1  3 x nat coordinates in Bohr, written to "tmpcoord1"
/// \param[in] xyz2  3 x nat coordinates in Bohr, written to "tmpcoord2"
double heavyrmsd(int nat, std::span<const int> at, std::span<const double> xyz1,
                 std::span<const double> xyz2);

/// The command of heavyrmsdfile: "rmsd ", the first conformer file name
/// right-aligned in ten columns (wider names whole), two blanks, the second
/// likewise, " >/dev/null".
std::string heavyrmsdfile_command(int i, int j);

/// All-atom RMSD in Angstrom of the conformer files "scoord.<i>" and
/// "scoord.<j>" as they are.
double heavyrmsdfile(int i, int j);

}  // namespace kevra
