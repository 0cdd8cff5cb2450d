// QM single-point energy of one structure, through ORCA or quenna.
#pragma once

#include <ostream>  // for ostream
#include <span>     // for span

namespace kevra {

/// Quantum-chemical single-point energy of one structure.
///
/// Methods 1 and 2 write the ORCA job with `wro` ("inp", single-point record),
/// run "orca inp > kevra_qm.out" and take the last number of the first record
/// of kevra_qm.out that contains "FINAL SINGLE POINT ENERGY" within its first
/// 80 columns.  Methods 3 to 6 write the structure to "coord", run quenna with
/// -dftb, -mopac, -hf3c or -tm (output to kevra_qm.out) and read the first
/// value of ".QUENNA".  Stale result files are removed before the run.
///
/// \param[in]  nat     number of atoms
/// \param[in]  at      element numbers, nat
/// \param[in]  xyz     coordinates (Bohr), 3 * nat; not changed
/// \param[in]  method  method index 1..6
/// \param[out] e       the energy (Hartree); unchanged when an error is thrown
/// \param[in]  out     report stream; the single point prints nothing
/// A missing result, an ORCA output without the energy record, or a record
/// or ".QUENNA" without a number throws InputError or FileError naming the file.
void qmsp(int nat, std::span<const int> at, std::span<const double> xyz, int method, double& e,
          std::ostream& out);

}  // namespace kevra
