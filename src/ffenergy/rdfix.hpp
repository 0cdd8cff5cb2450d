// Reader of the restraint file "coord.fix": atoms flagged as fixed are held at
// their mutual distances by harmonic restraints.
#pragma once

#include <ostream>      // for ostream
#include <string_view>  // for string_view

#include "ffenergy/restraints.hpp"

namespace kevra {

/// The fixed-atom test of one atom record (its first 128 columns): lower-case
/// letters are collected as element letters until the second one, or until a
/// blank or tab once one has been collected; the atom is fixed when an "f"
/// follows in the rest of the record.  "c f" is fixed, "cf" and "C f" are not.
bool getf(std::string_view record);

/// Reads "coord.fix" in the working directory for a molecule of `nat` atoms
/// and returns its restraints: one per pair of fixed atoms (i, j < i), with
/// their distance in the file (Bohr) and the file's force constant (default
/// 0.05 as a single-precision value, set by a "$fix" record) divided by the
/// number of fixed atoms minus 1 (not divided, and no restraints, with fewer
/// than two fixed atoms).  No file: no restraints, nothing printed.
/// Progress lines go to `out`.
/// Throws StopError "Error in rd!" when the file ends before a "$end", "$red"
/// or "$user" record, StopError "too many restrains" beyond 10,000 restraints,
/// InputError for more atom records than `nat` and for a number that the
/// scanner reads as NaN or Infinity (an exponent such as 1E999).
Restraints rdfix(int nat, std::ostream& out);

}  // namespace kevra
