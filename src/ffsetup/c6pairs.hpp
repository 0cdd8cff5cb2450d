// Coordination numbers of the atoms of a molecule and the C6 dispersion
// coefficients of its atom pairs, interpolated over the D3 references
// (Grimme, Antony, Ehrlich, Krieg, J. Chem. Phys. 132, 154104 (2010)).
#pragma once

#include <span>    // for span
#include <string>  // for string
#include <vector>  // for vector

#include "dispref/dftd3.hpp"  // for Dftd3

namespace kevra {

/// Squared cut-off distance of the start-up coordination numbers (Bohr^2).
inline constexpr double c_cnCutoff2 = 5000.0;

/// Coordination number of every atom:
///   cn(i) = sum over k != i with r^2 <= rcut2 of 1 / (1 + exp(-16 ((rc(i) + rc(k)) / r - 1)))
/// with rc = rcovcn of the element (Bohr, factor 4/3 included), the other
/// atoms taken in ascending order.  `at` holds element numbers 1..94, `xyz`
/// 3 * nat coordinates (Bohr), `cn` receives nat values.  nat <= 0 writes nothing.
void ncoord(int nat, std::span<const double> rcovcn, std::span<const int> at,
            std::span<const double> xyz, std::span<double> cn, double rcut2);

/// C6 (atomic units) of an atom of element ei with coordination number cni and
/// one of element ej with cnj: the Gaussian-weighted (exp(-4 d), d the squared
/// distance in coordination numbers) mean of the reference C6 values; when all
/// weights vanish (sum <= 1e-99) the C6 of the nearest reference pair; -1e99
/// when no reference pair has a positive C6 or every d is 1000 or more.
/// Elements 1..94; needs copyc6() to have run.
double getc6(const Dftd3& d3, int ei, int ej, double cni, double cnj);

/// The nat x nat table C6XY of the molecule: getc6 once for every pair j <= i
/// (atom i first) stored at [j + nat i] and [i + nat j].
std::vector<double> c6xy_table(const Dftd3& d3, int nat, std::span<const int> at,
                               std::span<const double> cn);

/// Refuses a C6 table holding a value of 0 or less (no reference pair weighs
/// for that pair of atoms) with a UsageError naming the two atoms and their
/// elements.  The force field cannot treat such a molecule.  Given the file
/// the atoms come from and the line of each atom's entry, the error is an
/// InputError "<file>, line N: ..." naming the line of the later atom's entry
/// and that of the earlier one.
void check_c6xy(int nat, std::span<const int> at, std::span<const double> c6xy,
                const std::string& file = {}, std::span<const long> lines = {});

}  // namespace kevra
