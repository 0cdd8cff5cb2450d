// The system's own number scanner: picks decimal numbers out of a line of text
// character by character, with its own narrow grammar and digit arithmetic.
#pragma once

#include <string_view>  // for string_view
#include <vector>       // for vector

namespace kevra {

/// Finds the next number of `line` at or after column `start` (1-based).
///
/// The line is a text of L columns: `width` columns when `width` > 0 (the text
/// cut or padded with blanks to that length, like a fixed-length buffer), else
/// the text followed by one blank, which scans like any longer blank-padded
/// buffer.  Only a blank separates words; a number begins at a digit, a '.',
/// or a '-' followed by a digit or '.'; at most ten integer and ten fraction
/// digits are used; only an upper-case 'E' or 'D' in the rest of the word
/// introduces an exponent, whose digits are all used, a '-' anywhere making
/// it negative.  Never fails.
///
/// \param[out] first  column of the number's first character; 0 when none is found
/// \param[out] end    column of the blank that ends the number's word, or L; 0 when none
/// \return the number, or 0.0 when none is found
double readaa(std::string_view line, int start, int& first, int& end, int width = 0);

/// Collects every number of `line` in order (readaa from column 1, then from
/// each returned end column).  Afterwards `values` holds n + 1 entries: the n
/// numbers and a final 0.0.  Returns n.  `width` as for readaa.
int readl(std::string_view line, std::vector<double>& values, int width = 0);

}  // namespace kevra
