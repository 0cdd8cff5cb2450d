// The built-in D3 reference data: the reference C6 records and the
// element-pair cut-off radii.  The tables live in the generated source
// dftd3_data.cpp (tools/gen_dispref.py).
#pragma once

#include <cstddef>  // for size_t
#include <cstdint>  // for int32_t

namespace kevra {

/// Number of reference C6 records (254 references, lower triangle with diagonal).
inline constexpr std::size_t c_c6tableRecords = 32385;
/// Number of values of the record table, five per record.
inline constexpr std::size_t c_c6tableValues = 5 * c_c6tableRecords;
/// Number of element-pair radii, one per unordered pair of elements 1..94.
inline constexpr std::size_t c_r0abEntries = 94 * 95 / 2;

/// The reference C6 records, every value times 10^4 as an exact integer.
/// Record n (0-based) holds at [5n .. 5n+4]: C6 (atomic units), the reference
/// codes of its two references (element + 100 x (reference - 1)), and their
/// coordination numbers.  Value k is double(g_c6tableScaled[k]) / 10000.0, the
/// double nearest to the four-decimal value.
extern const std::int32_t g_c6tableScaled[c_c6tableValues];

/// The element-pair cut-off radii in Angstrom, single precision as stored.
/// Packed lower triangle row by row: pair (i, j), j <= i, 1-based elements,
/// at entry i(i-1)/2 + j - 1.
extern const float g_r0abAngstrom[c_r0abEntries];

/// Value k (0-based) of the record table as a double.
inline double c6table(std::size_t k) { return double(g_c6tableScaled[k]) / 10000.0; }

}  // namespace kevra
