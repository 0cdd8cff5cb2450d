// Reader of the ZELTA force-field file `solvent`: the molecule (elements,
// reference geometry, charges) and every force-field term into FFData.
//
// File layout, record by record:
//   1. header: atom count, charge scale, density (only the first 80 columns,
//      scanned with the system's number scanner; further numbers ignored);
//   2. charge-model text (echoed);
//   3. one free-format entry per atom: element, x, y, z (Bohr), charge, IMASS;
//   4. counts: nbond nangl ntors nhb nnci;
//   5. bonds:    atom atom r0 k a;
//   6. angles:   apex outer outer theta0 k;
//   7. torsions: i j k l nterms type phi0 factor, then nterms triples
//      (multiplicity, phase in units of pi, barrier);
//   8. only when nhb > 0: (6(3I4,2X)) records of atom A, atom B, atom X;
//   9. always at least one (8(3I4,2X)) record of atom, atom, screening class.
// A free-format entry starts on a new record, may continue over several
// records and ignores the rest of its last record; values are separated by
// blanks or commas.
#pragma once

#include <ostream>  // for ostream
#include <string>   // for string
#include <vector>   // for vector

#include "ffenergy/ffdata.hpp"  // for FFData, ElementTables

namespace kevra {

/// The molecule as the force-field file gives it.
struct Molecule {
    int nat = 0;              ///< number of atoms
    std::vector<int> at;      ///< element numbers 1..94, one per atom
    std::vector<double> xyz;  ///< coordinates (Bohr), x, y, z of one atom together
    std::vector<double> q;    ///< charges (e), multiplied by the file's charge scale
    std::vector<int> imass;   ///< the sixth value of each atom entry
    std::vector<long> atom_line;  ///< line of the file on which each atom entry starts
    double density = 0.0;     ///< third number of the header (0 when absent); unused
};

/// Largest number of bond, angle or torsion terms; more stop the program with
/// "too many FF terms".
inline constexpr int c_maxFFTerms = 100000;

/// Reads the atom count, the first free-format value of `file`.  A missing
/// file throws FileError (and is not created); an empty file or a first value
/// that is not an integer throws InputError; so does a count below 1.
int rdsolvff0(const std::string& file);

/// Reads the whole force-field file into `mol` (sized by the atoms the file
/// holds) and `ff` (replaced), and writes the reader's report to `out`:
/// the density line (a header of exactly three numbers with a negative third),
/// the charge-model lines, and the three count lines.
///
/// Hydrogen- and halogen-bond strengths are formed from the charges as the
/// file gives them with tab.hbscale / tab.xbscale; the torsion phases are
/// converted to radians (times pi); the charges are then multiplied by the
/// charge scale.
///
/// Every list grows with the entries actually read, so a count larger than
/// the file holds costs no memory: the read that runs out of records fails,
/// its message naming the entry and the count ("atom entry 9 of 1000000: ...",
/// "the file ends after 1 of the 2000000000 non-covalent pairs").
///
/// Throws StopError("too many FF terms") when nbond, nangl or ntors exceeds
/// 100,000 (before any term is read).  Throws InputError "<file>, line N: ..."
/// for a truncated or malformed file (NaN and Infinity are malformed values,
/// in the header too), a header atom count that differs from the first value
/// of the file, an atom count below 1, a negative bond, angle, torsion or
/// hydrogen-bond count, an element number outside 1..94, an atom number
/// outside 1..nat, a screening class outside 1..6 or a torsion with more than
/// 4 cosine terms.  A count of non-covalent pairs of 0 or less is an empty
/// block of one record.  A missing file throws FileError.
void rdsolvff(const std::string& file, const ElementTables& tab, Molecule& mol, FFData& ff,
              std::ostream& out);

/// The older reader of the same format, always of the file "solvent": the
/// header is one free-format read of the atom count and the charge scale, the
/// first echo line names the solute, and only the scaled charges are handed
/// back (`q`, resized to the count).  Same checks and report otherwise.
/// Nothing in kevra calls it.
void rdsolv(const ElementTables& tab, std::vector<double>& q, FFData& ff, std::ostream& out);

}  // namespace kevra
