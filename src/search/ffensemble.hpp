// The force-field ensemble: duplicate removal by moments and energy, the
// ordered conformer list with the conformational free energy, and the
// clean-up of the numbered structure files.
#pragma once

#include <functional>   // for function
#include <ostream>      // for ostream
#include <span>         // for span
#include <string>       // for string
#include <string_view>  // for string_view
#include <vector>       // for vector

namespace kevra {

/// Moment threshold of the force-field duplicate test (relative, equalrot).
inline constexpr double c_ffRotThreshold = 0.05;
/// Energy threshold of the force-field duplicate test (kcal/mol, single precision).
inline constexpr double c_ffEnergyThreshold = double(0.1f);
/// RMSD threshold of the mirror-image test of -enan (Angstrom, single precision).
inline constexpr double c_enanRmsdThreshold = double(0.3f);
/// RT at 298.15 K (kcal/mol) of the free energies: 8.31451 * 298.15 / 4.184 / 1000 + 1e-14
/// with single-precision constants, and its inverse.
inline constexpr double c_rt298 = 0.5924883364508221;
inline constexpr double c_invRt298 = 1.6877969378946622;

/// The all-atom RMSD (Angstrom) of the structure files of numbers i and j,
/// used by the -enan test.
using FileRmsd = std::function<double(int i, int j)>;

/// Marks duplicates among the structures 0..n: for every i and every earlier
/// j (all of them, failed and already marked ones included) dbl[i] becomes 1
/// when the moments agree (equalrot, 0.05) and the energies ecnf (Hartree)
/// differ by less than 0.1 kcal/mol; with `enan_rmsd` set, such a pair is
/// marked only when the RMSD of its two files is below 0.3 Angstrom.
/// Structure 0 is never marked.  rot holds 3 moments per structure; dbl is
/// only ever set to 1, never cleared.
void mark_ff_duplicates(int n, std::span<const double> ecnf, std::span<const double> rot,
                        std::span<int> dbl, const FileRmsd* enan_rmsd);

/// Collects the structures 0..n from their files "scoord.<i>" into the set:
/// every structure whose first moment is not negative is read and its file
/// deleted (marked ones too); each unmarked one (dbl[i] == 0) goes to the next
/// slot m = 1, 2, ... of `xyznew` (3 * nat doubles per slot, slot m at
/// [3 * nat * m]) with de[m] = (ecnf[i] - ecnf[0]) in kcal/mol.  The optimized
/// input (structure 0) always counts as converged, whatever its moments.
/// Files of failed structures are left for remove_numbered_files.  Returns the
/// number of structures collected.
int collect_unique(int n, int nat, std::span<const double> ecnf, std::span<const double> rot,
                   std::span<const int> dbl, std::span<double> de, std::span<double> xyznew);

/// What the ordered list leaves for the later stages.
struct OrderedListStats {
    double g = 0.0;  ///< conformational free energy at 298.15 K (kcal/mol)
    int m = 0;       ///< places u with de[u] - de[1] < 3 * ecut
};

/// Writes the ordered conformer list of de[1..n] (kcal/mol, ascending,
/// relative to the optimized input) to `out`: the framed title, one line
/// "(I4,' dE (kcal):',F10.2)" per conformer, and the free energy
/// -RT ln sum exp(-(de[u] - de[1]) / RT) at 298.15 K, shown with `tboltz`.
OrderedListStats write_ordered_list(int n, std::span<const double> de, double tboltz,
                                    double ecut, std::ostream& out);

/// Removes every regular file of the working directory named `stem` followed
/// by one or more decimal digits (is_numbered_name: "scoord.12"), and nothing else
/// ("scoord.1.bak", "scoord.x" and a directory "scoord.3" stay); with `above`
/// >= 0 only those whose number is greater than `above`.  A file that cannot
/// be removed throws FileError naming it.
void remove_numbered_files(std::string_view stem, long above = -1);

/// Reads the coordinates of a structure file: the first record is skipped,
/// then one free-format read of x, y, z (Bohr) per atom.  A missing or short
/// file throws FileError / InputError naming the file.
void read_structure(const std::string& file, int nat, std::span<double> xyz);

/// Moves structure `xyz` into its principal-axes frame and puts its moments
/// into slot k of rot (3 per slot).
void axis_into(int nat, std::span<const int> at, std::span<double> xyz, std::vector<double>& rot,
               int k);

}  // namespace kevra
