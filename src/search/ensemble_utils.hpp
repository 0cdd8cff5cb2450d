// Small routines of the conformer search that work on the structure set:
// the moment comparison of the duplicate tests, the energy sort that moves the
// structures along, and the Boltzmann populations.
#pragma once

#include <span>  // for span

namespace kevra {

/// Moment comparison of the duplicate tests: true when the principal moments
/// of structures i and j agree within the relative tolerance `thr`.
/// `rot` holds three moments (amu Bohr^2) per slot, slot k at rot[3 * k].
/// With d the distance of the two moment vectors and |a|, |b| their lengths,
/// the result is (d + d) / (|a| + |b|) < thr; two zero vectors give NaN and
/// so false.
bool equalrot(int i, int j, double thr, std::span<const double> rot);

/// Ascending selection sort of the energies e[1..n] (kcal/mol) that moves the
/// coordinate blocks along: block k of 3 * nat doubles starts at
/// xyz[3 * nat * k].  Of several entries sharing the minimum of e[i..n] the
/// last one is brought to place i (the test is e(j) <= emin), so equal
/// energies swap.  Entries and blocks outside 1..n are untouched.
void xyzsort(int nat, int n, std::span<double> e, std::span<double> xyz);

/// Boltzmann populations p[1..n] of the energies e[1..n] (kcal/mol) at the
/// temperature t (K), with RT = 8.31451 * t / 4184 (8.31451 in single
/// precision).  The energies are used as they stand, without a shift.
/// Nothing is written for n <= 0.
void boltz(int n, double t, std::span<const double> e, std::span<double> p);

}  // namespace kevra
