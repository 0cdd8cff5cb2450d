// In-place inverse of a small square matrix by Gauss-Jordan elimination with
// full pivoting (the unit matinv of the dynamics).
#pragma once

namespace kevra {

/// Replaces the leading n x n block of `a` by its inverse and returns the
/// product of the pivots in `det`.
///
/// \param[in,out] a  column-major storage, element (i, j) (1-based) at
///                   (i - 1) + (j - 1) * lda; rows n + 1 .. lda are not touched
/// \param[in] lda    leading dimension, at least n (not tested)
/// \param[in] n      order; n < 1 leaves `a` alone and gives det = 1
/// \param[out] det   the product of the pivots, the running product bounded to
///                   +-1e25 before each multiplication; 0 when a pivot of
///                   magnitude below 1e-12 (absolute) stopped the inversion, in
///                   which case `a` holds the half-finished elimination
///
/// Whatever leaves row or column k in an interchange is negated, so the sign
/// of the determinant needs no bookkeeping; the inverse may hold -0.0 where
/// the exact inverse has 0.
void dmatinv(double* a, int lda, int n, double& det);

/// The same elimination on single-precision elements: pivot, determinant,
/// threshold and bounds stay double; divisions are done in double and stored
/// rounded, the elimination multiplies and adds in single precision.  Nothing
/// in the system calls it.
void smatinv(float* a, int lda, int n, double& det);

}  // namespace kevra
