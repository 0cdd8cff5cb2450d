// Principal axes and moments of inertia of one structure.
#pragma once

#include <array>  // for array
#include <span>   // for span

namespace kevra {

/// Moves a structure to its centre of mass and turns it onto its principal
/// axes of inertia: x along the axis of the smallest moment, z along the
/// largest.  The turn is always a proper rotation (never a mirror image).
///
/// The masses are axis's own table (axis_mass).  The inertia tensor starts
/// from the small values k*1e-10 in its packed positions k = 1..6, so it is
/// never zero: a single atom, or atoms that all have mass 0, get the moments
/// of that start matrix alone (about -1.507e-10, -5.74e-12, 1.156e-9).  The
/// eigenvectors come from rsp; when their determinant is negative the first
/// one (smallest moment) is negated.
/// @param nat  number of atoms
/// @param at   element numbers (nat); numbers outside 1 to 107 count with mass 0
/// @param xyz  in/out: coordinates in Bohr, x, y, z of one atom together
/// @param rot  out: the three principal moments in amu*Bohr^2, ascending
void axis(int nat, std::span<const int> at, std::span<double> xyz, std::array<double, 3>& rot);

/// Mass in amu that axis gives element number z: standard atomic weights for
/// elements 1 to 56 and 72 to 83, 1.0079 for element 102, 0 otherwise (also
/// for numbers outside 1 to 107).
double axis_mass(int z);

}  // namespace kevra
