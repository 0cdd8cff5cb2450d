// Internal-coordinate geometry of the angular force-field terms: torsion and
// out-of-plane angles of four atoms with their exact Cartesian derivatives, and
// the small 3-vector helpers from which the bond-angle term is built.
//
// Coordinates are `xyz`, 3 * nat doubles in Bohr, x, y, z of one atom together;
// atoms are given by their 1-based numbers and are not range-checked.  Angles
// are in radians, derivatives in radians per Bohr.  The family has one
// tolerance, c_geomTol = 1e-14: a normal or direction no longer than it is used
// unscaled, a cosine within it of +-1 is set to +-1, and a derivative whose
// denominator falls below it is returned as zero.
#pragma once

namespace kevra {

/// The one tolerance of the geometry routines.
inline constexpr double c_geomTol = 1e-14;

/// Torsion angle phi in [0, pi] of the chain i-j-k-l about the bond j-k
/// (unsigned: a mirror image has the same phi).  Nearly planar chains give
/// exactly 0 or pi; a collinear triple gives pi/2.
double valijkl(const double* xyz, int i, int j, int k, int l);

/// Derivatives of the torsion angle `phi` (as returned by valijkl for the same
/// atoms) with respect to the positions of i, j, k, l, each a 3-vector (out).
/// All twelve components are 0 when |sin(phi) |A| |B|| < 1e-14.
void dphidr(const double* xyz, int i, int j, int k, int l, double phi, double* dphi_i,
            double* dphi_j, double* dphi_k, double* dphi_l);

/// The same derivatives from the chain vectors a = r_j - r_i, b = r_k - r_j,
/// c = r_l - r_k, the normals na = a x b and nb = b x c and their lengths,
/// for callers that have formed them already.
void dphidr_from(const double* a, const double* b, const double* c, const double* na,
                 const double* nb, double lena, double lenb, double phi, double* dphi_i,
                 double* dphi_j, double* dphi_k, double* dphi_l);

/// Signed out-of-plane angle omega in [-pi/2, pi/2] of the vector from atom i
/// to atom l against the plane of atoms i, j, k (normal (r_i - r_j) x (r_k - r_j)).
/// The arcsine argument is clamped to [-1, 1].
double omega(const double* xyz, int i, int j, int k, int l);

/// Derivatives of the out-of-plane angle `om` (as returned by omega) with
/// respect to the positions of i, j, k, l (out).  All zero when
/// |cos(om) |d| |N|| <= 1e-14.
void domegadr(const double* xyz, int i, int j, int k, int l, double om, double* dom_i,
              double* dom_j, double* dom_k, double* dom_l);

/// c = a x b.
void crprod(const double* a, const double* b, double* c);
/// Length of the 3-vector a; 0 when its sum of squares is not positive.
double vlen(const double* a);
/// a[m] *= s for the n doubles of a; nothing for n <= 0.
void vscal(double* a, int n, double s);
/// c[m] = a[m] + b[m] for n doubles; nothing for n <= 0.
void vadd(const double* a, const double* b, double* c, int n);
/// c[m] = a[m] - b[m] for n doubles; nothing for n <= 0.
void vsub(const double* a, const double* b, double* c, int n);
/// Cosine of the angle between a and b, a.b / (|a| |b|), not clamped; 0 when
/// either length is 0.
void impsc(const double* a, const double* b, double& c);

// Members of the family that the energy terms do not use.

/// Derivatives of the angle theta at atom k between the directions to atoms i
/// and j (out: atom k first, then i and j): -(1/sin theta) grad cos theta.
/// When |sin theta| <= 1e-14, 1/sin theta is replaced by |subst|, negated when
/// cos theta < 0.
void dthetadr(const double* xyz, int i, int j, int k, double theta, double subst,
              double* dth_k, double* dth_i, double* dth_j);
/// Length of the n doubles of a; when `normalise` > 0 and the length exceeds
/// 1e-14, a is scaled to unit length in place.
double vecnorm(double* a, int n, int normalise);
/// c = a x b, identical to crprod.
void crossprod(const double* a, const double* b, double* c);
/// Angle at atom k between the directions to atoms i and j; each direction
/// normalised when longer than 1e-14, the cosine set to +-1 within 1e-14.
double valijk(const double* xyz, int i, int j, int k);
/// Angle at the middle atom j by the law of cosines, cosine clamped to [-1, 1].
void bangle(const double* xyz, int i, int j, int k, double& angle);
/// Rescales a to length `len` when its length exceeds `limit`.
void vsc1(double* a, double len, double limit);
/// Copies n doubles from b to a.
void vcpy(double* a, const double* b, int n);
/// Sets n integers to `value`.
void vseti(int* a, int n, int value);
/// Sets n doubles to `value`.
void vsetr(double* a, int n, double value);
/// Plain scalar product a.b.
void timpsc(const double* a, const double* b, double& c);

}  // namespace kevra
