// The system's units, declared once.  Internally: lengths in Bohr, energies in
// Hartree, gradients in Hartree/Bohr, angles in radians, masses in amu (the
// dynamics: electron masses), time in fs, temperatures in K, charges in e.
// Conversions are named by direction and keep the system's own values; they are
// never re-derived from newer constants, so reports match digit for digit.
#pragma once

namespace kevra {

/// Angstrom per Bohr, double precision.
inline constexpr double c_angstromPerBohr = 0.52917726;
/// Angstrom per Bohr as the single-precision value widened, used by the ORCA
/// geometry and by rmsd's reading of $coord files (0.5291772484779358).
inline constexpr double c_angstromPerBohrSingle = double(0.52917726f);
/// kcal/mol per Hartree.
inline constexpr double c_kcalPerHartree = 627.509541;
/// pi as the system uses it.
inline constexpr double c_pi = 3.14159265358979323846;

}  // namespace kevra
