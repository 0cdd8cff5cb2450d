// Hydrogen- and halogen-bond terms: the three-body energies between atoms A
// and B bridged by X (a hydrogen: hydrogen bond; anything else: halogen bond).
//
// Coordinates xyz in Bohr (3 * nat, x, y, z of one atom together), atoms by
// their 1-based numbers ia, ib, ix; energies in Hartree, gradients in
// Hartree/Bohr; the strengths ca, cb are dimensionless.
#pragma once

namespace kevra {

/// Squared-distance cut-off scale of the halogen-bond damping (Bohr^2).
inline constexpr double c_xbLongcut = 120.0;
/// Exponent of the halogen-bond damping.
inline constexpr double c_xbAlp = 6.0;
/// Exponent of the halogen-bond angular factor.
inline constexpr double c_xbAlp3 = 6.0;
/// A hydrogen bond whose energy lies above this (Hartree) is dropped.
inline constexpr double c_hbThreshold = -1e-8;
/// A term whose A-B distance exceeds this (Bohr) is skipped by the gradient path.
inline constexpr double c_hbCutoff = 15.0;

/// Hydrogen bond A...X-B with hydrogen X: adds E = -K f / ((1 + (r/8)^12) r^3)
/// to e and its analytic gradient to g, or nothing when E > -1e-8.  The angle
/// is taken at the heavy atom nearer to the hydrogen (A on a tie).
void eabhag(int ia, int ib, int ix, const double* xyz, double ca, double cb, double& e,
            double* g);

/// Halogen bond with halogen X of strength ca: adds its energy to e and its
/// central-difference gradient (step 1e-6 Bohr) to g.  The displacements work
/// on a private copy of the nine coordinates; xyz is never written.
void eabxag(int ia, int ib, int ix, const double* xyz, double ca, double& e, double* g);

/// Hydrogen-bond energy (no gradient, no threshold) for the A-B distance rab
/// given by the caller, written to eout.  Powers by the general power function.
void eabh0(int ia, int ib, int ix, double rab, const double* xyz, double ca, double cb,
           double& eout);

/// As eabh0 with the A-B distance formed from xyz.
void eabh(int ia, int ib, int ix, const double* xyz, double ca, double cb, double& eout);

/// The halogen-bond energy of eabxag, without gradient, written to eout.
void eabx(int ia, int ib, int ix, const double* xyz, double ca, double& eout);

}  // namespace kevra
