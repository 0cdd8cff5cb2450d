// Least-squares superposition of two point sets by the quaternion method:
// the RMSD after the best rotation, the rotation itself and its gradient.
//
// Reference: E. A. Coutsias, C. Seok, K. A. Dill, "Using quaternions to
// calculate RMSD", J. Comput. Chem. 25 (2004) 1849-1857, doi:10.1002/jcc.20110.
// The largest eigenpair of the 4 x 4 key matrix is found by a Givens reduction
// to tridiagonal form, a Gershgorin shift and a singular value decomposition
// (Golub-Reinsch), never by a general eigensolver.
#pragma once

#include <array>      // for array
#include <span>       // for span
#include <stdexcept>  // for runtime_error

#include "common/error.hpp"  // for StopError

namespace kevra {

/// 3 x 3 matrix, first index fastest: M(i,k) (1-based) at [(i-1) + 3(k-1)].
using Mat3 = std::array<double, 9>;
/// 4 x 4 matrix, first index fastest: M(i,k) (1-based) at [(i-1) + 4(k-1)].
using Mat4 = std::array<double, 16>;

/// Thrown by svdcmp when a singular value does not converge in 30 passes.
/// Its text is the report the rmsd program prints: "no convergence in svdcmp".
class SvdNoConvergence : public StopError {
public:
    SvdNoConvergence() : StopError("no convergence in svdcmp") {}
};

/// Best-fit superposition of two sets of n points, unweighted.
/// \param[in]  n       number of points (n = 0 gives NaN centres and error)
/// \param[in]  x       first set, 3 x n, x, y, z of one point together (any length unit)
/// \param[in]  y       second set, 3 x n, same layout and unit
/// \param[in]  option  1: write the rotation to `u`; any other value leaves `u` as it is
/// \param[out] u       rotation with u (x_j - xc) ~ y_j - yc (proper, det +1)
/// \param[out] xc      mean of the first set
/// \param[out] yc      mean of the second set
/// \param[out] error   RMSD after the best superposition, in the unit of the points
/// \param[in]  calc_g  true: write the gradient (when n >= 1)
/// \param[out] g       3 x n: d(error)/d(x) at the optimum, rotation held fixed
/// Throws SvdNoConvergence from svdcmp.
void rmsd(int n, std::span<const double> x, std::span<const double> y, int option, Mat3& u,
          std::array<double, 3>& xc, std::array<double, 3>& yc, double& error, bool calc_g,
          std::span<double> g);

/// Largest eigenvalue `lambda` and a unit eigenvector `evec` of the symmetric
/// 4 x 4 matrix `a`: givens4, Gershgorin shift, svdcmp, largest singular value
/// (the lowest index among equal ones) plus the shift.
void dstmev(const Mat4& a, double& lambda, std::array<double, 4>& evec);

/// Reduces the symmetric `s` to tridiagonal `t` by three plane rotations, in
/// the planes (3,4), (2,3), (3,4); `v` is orthogonal with s = v t v^T.
void givens4(const Mat4& s, Mat4& t, Mat4& v);

/// sqrt(a^2 + b^2) without destructive overflow or underflow.
double pythag(double a, double b);

/// Rotation matrix of the unit quaternion q = (q1, q2, q3, q4), q1 scalar.
void rotation_matrix(const std::array<double, 4>& q, Mat3& u);

/// Singular value decomposition a = U diag(w) V^T of an m x n matrix by the
/// Golub-Reinsch algorithm (Householder bidiagonalisation, implicit QR sweeps).
/// \param[in]     mmax  leading dimension of `a` and `v`: (i,j) at (i-1) + (j-1) mmax
/// \param[in,out] a     m x n matrix; on return U in its place
/// \param[in]     m, n  rows and columns (n < 1: returns at once)
/// \param[out]    w     n singular values, each >= 0, unsorted
/// \param[out]    v     V itself (not transposed), n x n
/// \param[out]    rv1   work array of at least n values
/// Throws SvdNoConvergence when 29 sweeps do not split off a singular value.
void svdcmp(int mmax, std::span<double> a, int m, int n, std::span<double> w,
            std::span<double> v, std::span<double> rv1);

}  // namespace kevra
