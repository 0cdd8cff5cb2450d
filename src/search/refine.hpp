// The QM refinement of the force-field ensemble and the refined report.
#pragma once

#include <ostream>  // for ostream

#include "search/coordsave.hpp"  // for CoordSave
#include "search/ensemble.hpp"   // for Ensemble
#include "search/settings.hpp"   // for RunSettings

namespace kevra {

/// Refines the force-field ensemble with the QM method `s.method` (1..6) and
/// writes the refined conformers with their report.
///
/// On entry `ens` holds the force-field ensemble, also written as
/// "scoord.1".."scoord.<n>": n >= 1 structures in slots
/// 1..n (Bohr, principal-axes frames), sorted by their relative energies
/// `de[1..n]` (kcal/mol), `nlow` of them less than 3 * ecut above the lowest;
/// `xyz0` holds the reference geometry of solvent.
/// The sequence: the structures less than 3 * ecut above the lowest are kept;
/// near-identical ones (heavy-atom RMSD below 0.3 Angstrom, through the rmsd
/// program) are removed ("doubles list:"); every survivor gets a QM single
/// point and the set is sorted by it; those below ecut (at least one) are
/// QM-optimised, put into their principal-axes frames and written to
/// "tmpcoord_kevra.<h>"; duplicates by moments (0.02) and energy
/// (0.1 kcal/mol) are removed and the rest sorted by QM energy.
/// The report: "scoord.<u>" for u = 1..n, replacing the force-field files of
/// those numbers (those above n are removed), populations at `s.tboltz`, the RMSD
/// of each conformer to the reference geometry, the RMSD matrix and the
/// free-energy and entropy table from tboltz - 200 K in ten steps of 100 K.
///
/// The user's `coord`, which quenna and brisko overwrite, is put back by
/// `coord_save.restore()` after the free-energy table (when an error ends the
/// refinement early, `coord_save` puts it back as it goes out of scope); then
/// the numbered "tmpcoord_kevra." files are removed.  The report ends with the
/// empty line before the stop text; the caller ends the program with
/// "all done.".
///
/// On return `ens.n` is the number of refined conformers, `ens.de[1..n]` their
/// energies relative to the QM-optimised energy of the single-point leader,
/// `ens.pop[1..n]` their populations.
/// Throws what the QM interface and the RMSD comparison throw (status 2).
void refine_ensemble(const RunSettings& s, Ensemble& ens, CoordSave& coord_save,
                     std::ostream& out);

}  // namespace kevra
