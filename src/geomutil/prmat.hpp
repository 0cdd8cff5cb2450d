// Printers of matrices and eigenvalue lists in blocks of columns.
#pragma once

#include <ostream>      // for ostream
#include <span>         // for span
#include <string_view>  // for string_view

namespace kevra {

// Storage of the matrix printers, chosen by the column count m:
//  - m > 0, full storage: n rows x m columns, column by column, element
//    (i, j) (1-based) at position (j - 1) * n + i; at least n * m values;
//  - m <= 0, packed storage: a symmetric matrix of order n as its lower
//    triangle row by row, (i, j) with j <= i at i(i - 1)/2 + j; at least
//    n(n + 1)/2 values, each printed once.
// Every printer writes its title record "(/,' MATRIX PRINTED:',2X,A)" with the
// title at full length, trailing blanks included.  An array too small for its
// storage throws std::invalid_argument.

/// Prints a matrix of doubles in blocks of 12 columns, 2 decimals (F6.2).
void prmats(std::ostream& out, std::span<const double> a, int n, int m, std::string_view title);

/// Prints a matrix of doubles in blocks of 6 columns, 5 decimals (F10.5).
void prmat(std::ostream& out, std::span<const double> a, int n, int m, std::string_view title);

/// As prmat, for single-precision elements.
void prmat4(std::ostream& out, std::span<const float> a, int n, int m, std::string_view title);

/// As prmat4 for integer elements, each converted to single precision
/// (3 prints as 3.00000).  The array holds the elements the storage needs
/// (n * m in full storage, so m > n is allowed when the array is that large).
void prmati(std::ostream& out, std::span<const int> a, int n, int m, std::string_view title);

/// Prints n eigenvalues with their occupation numbers, 6 per block: a heading
/// line "          eigenvalues" after an empty line, then per block an index
/// line, an occupation line (F5.3) and an eigenvalue line (F10.5).
void preig(std::ostream& out, std::span<const double> occ, std::span<const double> eig, int n);

/// As preig, for single-precision values.
void preig4(std::ostream& out, std::span<const float> occ, std::span<const float> eig, int n);

/// Prints n values, 6 per line, each line labelled "freq.<first>-<last>:" (F9.2).
void preig2(std::ostream& out, std::span<const double> values, int n);

/// Prints n values, 6 per line, each line labelled "value<first>-<last>:" (F8.3).
void preig3(std::ostream& out, std::span<const double> values, int n);

}  // namespace kevra
