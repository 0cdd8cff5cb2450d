// The molecule of a force-field file with everything its energy needs, set up
// as kevra does at start-up.
#pragma once

#include <memory>   // for unique_ptr
#include <ostream>  // for ostream
#include <string>   // for string
#include <vector>   // for vector

#include "dispref/dftd3.hpp"              // for Dftd3
#include "ffenergy/ffdata.hpp"            // for FFData
#include "ffenergy/forcefield.hpp"        // for ForceField
#include "ffsetup/nonbonded_tables.hpp"   // for ElementTables, Screening
#include "ffsetup/solventfile.hpp"        // for Molecule

namespace kevra {

/// Owns the tables that the force field views; built once, never moved (the
/// force field holds views into it).
struct MoleculeSetup {
    Dftd3 d3;
    ElementTables tab;
    Screening screen;
    Molecule mol;
    FFData ffdata;
    std::vector<double> cn;    ///< coordination numbers of the input geometry
    std::vector<double> c6xy;  ///< pair C6 (atomic units), nat x nat
    std::unique_ptr<ForceField> ff;
};

/// " NONB ini ...", the reference C6 table, the non-bonded element tables, the
/// force-field file `solvent` (its report goes to `out`), the coordination
/// numbers and the pair C6 of the input geometry.  Refuses (UsageError) a
/// pair without a C6, an element without a mass for the dynamics, and a
/// molecule whose tables memory cannot hold ("not enough memory for a
/// molecule of 6000 atoms").  Throws what the reader throws for a missing or
/// malformed file.
std::unique_ptr<MoleculeSetup> setup_molecule(const std::string& solvent, std::ostream& out);

}  // namespace kevra
