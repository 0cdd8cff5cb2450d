// QM geometry optimisation of one structure, through ORCA or brisko.
#pragma once

#include <ostream>  // for ostream
#include <span>     // for span

namespace kevra {

/// Quantum-chemical geometry optimisation of one structure.
///
/// Methods 1 and 2 write the ORCA job with `wro` ("inp", accuracy `acc`), run
/// "orca inp > kevra_qm.out" and read ORCA's "inp.engrad": the value after
/// the record "# The current total energy in Eh" and the next record, and the
/// atom records (atomic number, x, y, z in Bohr) after the record
/// "# The atomic numbers and ..." and the next one; later blocks replace
/// earlier ones.  Methods 3 to 6 write the structure to "coord", run brisko
/// with -dftb, -mopac, -hf3c or -ri (output to kevra_qm.out), read x, y, z of
/// each atom back from the first three values of the atom records of "coord"
/// and the energy from the first value of ".QUENNA".  Stale "inp.engrad" and
/// ".QUENNA" are removed before the run.
///
/// \param[in]     nat     number of atoms
/// \param[in]     at      element numbers, nat
/// \param[in,out] xyz     coordinates (Bohr), 3 * nat: replaced by the optimised ones
/// \param[in]     method  method index 1..6
/// \param[in]     acc     accuracy scale of the run (-acc), used by the ORCA job
/// \param[out]    e       the final energy (Hartree)
/// \param[in]     out     report stream; the optimisation prints nothing
/// A missing result, an "inp.engrad" without the energy block or without the
/// atom block, or a truncated or malformed result throws InputError or
/// FileError naming the file; `xyz` and `e` are then unchanged.
void qmopt(int nat, std::span<const int> at, std::span<double> xyz, int method, double acc,
           double& e, std::ostream& out);

}  // namespace kevra
