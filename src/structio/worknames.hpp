// Names of the numbered work files of the conformer search.
#pragma once

#include <string>  // for string

namespace kevra {

/// "scoord." followed by the decimal digits of n (n >= 0), no blanks:
/// scoord.0, scoord.7, scoord.123456.  A negative n throws std::invalid_argument.
std::string getname1(long n);

/// The command line "rmsd scoord.<n1> scoord.<n2>>/dev/null" (n1, n2 >= 0).
std::string getname2(long n1, long n2);

/// "tmpcoord_kevra." followed by the decimal digits of n (n >= 0).
std::string getname3(long n);

}  // namespace kevra
