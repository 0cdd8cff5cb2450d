// The distance damping of the bonded terms: the covalent radii and the
// damping function by which angle bends, torsions and out-of-plane terms are
// damped over the bonds they span.
#pragma once

#include <array>  // for array

#include "ffenergy/ffdata.hpp"

namespace kevra {

/// Covalent radii (Angstrom) of elements 1..94, index Z - 1; read only by abdamp.
extern const std::array<double, c_nelem> g_atomradii;

/// 3 / 0.52917726^2 as a single-precision value widened (Bohr^2 / Angstrom^2):
/// R^2 = c_dampScale (rho_a + rho_b)^2.
inline constexpr double c_dampScale = double(10.7131929397583f);

/// Squared damping radius (Bohr^2) of the element pair (za, zb), 1-based.
inline double damp_r2(int za, int zb) {
    const double s = g_atomradii[za - 1] + g_atomradii[zb - 1];
    return c_dampScale * (s * s);
}

/// Distance damping for a squared damping radius rr2 (Bohr^2) at squared
/// distance r2 (Bohr^2): f = 1/(1 + c), c = (r2/rr2)^2, and the derivative
/// factor df = (df/dr)/r = -4c / (r2 (1 + c)^2) in 1/Bohr^2 (0 at r = 0).
inline void abdamp_r2(double rr2, double r2, double& f, double& df) {
    const double t = r2 / rr2;
    const double c = t * t;
    const double opc = 1.0 + c;
    f = 1.0 / opc;
    df = r2 > 0.0 ? -4.0 * c / (r2 * (opc * opc)) : 0.0;
}

/// Distance damping of two atoms of elements za and zb (1..94) at squared
/// distance r2 (Bohr^2): damping factor f (out) and derivative factor df
/// (out, 1/Bohr^2) such that grad_a f = df (r_a - r_b).  Symmetric in za, zb.
inline void abdamp(int za, int zb, double r2, double& f, double& df) {
    abdamp_r2(damp_r2(za, zb), r2, f, df);
}

}  // namespace kevra
