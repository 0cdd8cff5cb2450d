// Eigenvalues and eigenvectors of a real symmetric matrix in packed storage:
// Householder reduction to tridiagonal form, the QL method, and the
// back-transformation (the EISPACK RSP scheme: TRED3, TQL2/TQLRAT, TRBAK3).
//
// References: B. T. Smith et al., Matrix Eigensystem Routines -- EISPACK
// Guide, Lecture Notes in Computer Science 6, Springer 1976; H. Bowdler,
// R. S. Martin, C. Reinsch, J. H. Wilkinson, Numer. Math. 11, 293 (1968)
// (QL); R. S. Martin, C. Reinsch, J. H. Wilkinson, Numer. Math. 11, 181
// (1968) (Householder).
//
// The routines follow those algorithms step by step, in the same operation
// order, so that the signs of the eigenvectors are reproducible.  They differ
// from the library versions in that the QL tolerance is the machine precision
// handed in by rsp, and the eigenvector matrix has the fixed leading
// dimension 3 (orders 1 to 3).
//
// Packed storage of a symmetric matrix of order n: the lower triangle row by
// row, element (i, j), j <= i (1-based), at position i(i-1)/2 + j, that is
// index i(i-1)/2 + j - 1 of the span.  Eigenvector matrix z: component k of
// eigenvector j (1-based) at index 3(j-1) + k - 1.
#pragma once

#include <span>  // for span

namespace kevra {

/// Leading dimension of every eigenvector matrix, and the largest order.
inline constexpr int c_rspLd = 3;

/// All eigenvalues, and on request all eigenvectors, of a symmetric matrix.
/// @param a     in: packed matrix of order n (n(n+1)/2 values); destroyed
///              (overwritten with the data of the reduction)
/// @param n     order, 0 to 3
/// @param matz  0: eigenvalues only (z untouched); otherwise also eigenvectors
/// @param w     out: the n eigenvalues, ascending
/// @param z     out when matz != 0: unit eigenvectors, column j belonging to
///              w[j-1], leading dimension 3 (9 values)
/// @return 0, or the 1-based index l of the eigenvalue whose QL iteration did
///         not converge in 30 steps (w and z are then what the iteration
///         left, not back-transformed).  Signs of the eigenvectors are not
///         normalised: they are what the steps produce.
/// Throws std::invalid_argument for an order outside 0 to 3 or short arrays.
int rsp(std::span<double> a, int n, int matz, std::span<double> w, std::span<double> z);

/// Machine precision used by rsp as its QL tolerance: the first call of rsp
/// sets it (2^-52 in IEEE double arithmetic), later calls reuse it.
double rsp_eps();

/// Householder reduction of the packed matrix a (order n) to a symmetric
/// tridiagonal matrix: d gets its diagonal, e its sub-diagonal in e[1..n-1]
/// (e[0] = 0), e2 the squares of e.  a is overwritten with the Householder
/// vectors (scaled back) and, on each diagonal, the factor scale*sqrt(h) that
/// trbak3 reads.
void tred3(int n, std::span<double> a, std::span<double> d, std::span<double> e,
           std::span<double> e2);

/// QL method with the rotations accumulated into z (leading dimension 3).
/// In: d, e as tred3 leaves them, z the start matrix.  Out: d ascending, z
/// the start matrix times the rotations, columns ordered with d; e destroyed.
/// Returns 0 or the 1-based index of the eigenvalue that did not converge.
int tql2(int n, std::span<double> d, std::span<double> e, std::span<double> z, double eps);

/// Rational QL method, eigenvalues only.  In: d, e2 as tred3 leaves them.
/// Out: d ascending; e2 destroyed.  Returns 0 or the failing index.
int tqlrat(int n, std::span<double> d, std::span<double> e2, double eps);

/// Back-transformation of columns 1 to m of z (leading dimension 3) to the
/// eigenvectors of the matrix that tred3 reduced into a.
void trbak3(int n, std::span<const double> a, int m, std::span<double> z);

/// Machine constants: eps, the smallest power of two with 1 + eps/2 != 1
/// (not below 1e-17), and eta, the first power of two below 1e-38.
void epseta(double& eps, double& eta);

}  // namespace kevra
