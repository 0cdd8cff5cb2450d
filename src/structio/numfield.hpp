// Fixed-point numeric input fields (Fw.d): the test and the value that the
// $coord record splitter uses to tell numbers from words.
#pragma once

#include <optional>     // for optional
#include <string_view>  // for string_view

namespace kevra {

/// Reads the first `w` characters of `text` (padded with blanks when it is
/// shorter) as one fixed-point input field Fw.d.
///
/// The field rules are those of formatted Fortran input with blanks ignored:
/// an optional sign, digits with at most one decimal point, an optional
/// exponent introduced by E, D or Q (either case) or directly by its sign,
/// with at least one exponent digit and a resulting
/// decimal exponent of at most four digits.  Blanks anywhere in the field are
/// ignored and an all-blank field (or a bare sign) reads as 0.  When the field
/// holds no decimal point its last `d` mantissa digits are the fraction
/// ("12" as F10.5 is 0.00012).  Infinity and NaN spellings are not numbers.
///
/// Returns the value, correctly rounded, or nothing when the field is not a
/// valid fixed-point field ("1.2.3", "C", "1,2", "1E+").
std::optional<double> read_fixed_field(std::string_view text, int w, int d);

}  // namespace kevra
