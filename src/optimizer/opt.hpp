// Geometry optimizer: BFGS on the packed inverse Hessian with a seven-point
// step-length scan on the energy-only path.
#pragma once

#include <cstddef>  // for size_t
#include <ostream>  // for ostream
#include <span>     // for span
#include <vector>   // for vector

#include "ffenergy/forcefield.hpp"  // for ForceField

namespace kevra {

/// Minimizes the force-field energy in Cartesian coordinates.
///
/// The inverse Hessian starts as the identity and gets the BFGS update from
/// the second cycle on; the step -alpha d along d = H g takes the lowest of
/// seven trial lengths 0.2 + t/7 (energies from ff_e); a direction with cosine
/// below -0.3 against the gradient resets H and takes a 0.02 steepest-descent
/// step; a scaled direction longer than 100 Bohr stops the run.  Converged
/// when the energy change < 5e-7 acc, the L1 gradient norm < 0.002 acc and the
/// length of the last direction < 0.0005 acc (all strict).  At most 3000 cycles.
///
/// \param ff          the molecule's force field
/// \param[in,out] xyz 3 * nat coordinates (Bohr); the last structure reached
/// \param[out] g      3 * nat gradient of the last evaluation (Hartree/Bohr)
/// \param acc         accuracy scale of the three thresholds
/// \param[out] e      energy of the last evaluation with gradient (Hartree)
/// \param[out] fail   false only after convergence
/// \param print_interval  an iteration line every that many cycles; 0 or less
///                    prints none (only the final line)
/// \param out         receives the iteration lines and the final line
void opt(const ForceField& ff, std::span<double> xyz, std::span<double> g, double acc, double& e,
         bool& fail, int print_interval, std::ostream& out);

/// The work space of opt: the packed inverse Hessian and the work vectors,
/// kept from one optimization to the next of the same molecule so that a run
/// of optimizations allocates once.
struct OptWork {
    std::vector<double> hinv, d, gold, xold, xnew, s, y, hy, xt, gv;
};

/// opt with its work space in `work` (sized on first use).
void opt(const ForceField& ff, std::span<double> xyz, std::span<double> g, double acc, double& e,
         bool& fail, int print_interval, std::ostream& out, OptWork& work);

/// result = A x for the symmetric matrix A of order n held packed (element
/// (i, j), j <= i, 0-based at i (i + 1) / 2 + j): BLAS dspmv with the
/// operation order of the reference BLAS, whatever BLAS the system has.
void supdot(double* result, const double* packed, const double* x, int n);

/// Dot product of x and y (n values each; 0 for n <= 0): BLAS ddot with the
/// operation order of the reference BLAS (unit strides).
double ddot(int n, const double* x, const double* y);

/// Number of elements of a packed symmetric matrix of order n, in 64 bits.
inline std::size_t packed_size(std::size_t n) { return n * (n + 1) / 2; }

}  // namespace kevra
