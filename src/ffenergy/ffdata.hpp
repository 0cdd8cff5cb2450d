// The force-field data that the set-up fills once and the energy routines read:
// the term lists of the ZELTA file, the screening tables and the per-element
// and per-element-pair tables of the non-covalent terms.
#pragma once

#include <array>    // for array
#include <cstddef>  // for size_t
#include <vector>   // for vector

namespace kevra {

/// Number of elements of every force-field and dispersion table.
inline constexpr int c_nelem = 94;

/// Index of the element pair (ei, ej), both 1-based, in a 94 x 94 table stored
/// with its first index running fastest.
inline constexpr std::size_t epair(int ei, int ej) {
    return static_cast<std::size_t>(ei - 1) + static_cast<std::size_t>(c_nelem) * (ej - 1);
}

/// The term lists of one ZELTA force field (the block `ffdata`).  Every list
/// is flat with a fixed stride per term, term n (0-based) at [stride * n].
/// Atom numbers are 1-based as in the file.
struct FFData {
    std::vector<int> bondat;      ///< 2 per bond: the two atoms
    std::vector<double> bondpar;  ///< 3 per bond: r0 (Bohr), k (Hartree), exponent
    std::vector<int> anglat;      ///< 3 per angle: apex atom, then the two outer atoms
    std::vector<double> anglpar;  ///< 2 per angle: reference angle (rad), force constant
    std::vector<int> torsat;      ///< 6 per entry: i, j, k, l, cosine count m (0..4), type (2: out-of-plane)
    std::vector<double> torspar;  ///< 14 per entry: reference angle, factor, then m triples
                                  ///< (multiplicity, phase in rad, barrier); unused slots 0
    std::vector<int> hbat;        ///< 3 per term: atom A, atom B, bridging atom X
    std::vector<double> hbfac;    ///< 2 per term: strengths of A and B (H bond) or of X and 0
    std::vector<int> nciat;       ///< 3 per pair: atom i, atom j, screening class 1..6
    int nbond = 0;
    int nangl = 0;
    int ntors = 0;
    int nhb = 0;
    int nnci = 0;

    static constexpr int c_bondStride = 2;
    static constexpr int c_bondParStride = 3;
    static constexpr int c_anglStride = 3;
    static constexpr int c_anglParStride = 2;
    static constexpr int c_torsStride = 6;
    static constexpr int c_torsParStride = 14;
    static constexpr int c_hbStride = 3;
    static constexpr int c_hbFacStride = 2;
    static constexpr int c_nciStride = 3;
};

/// The screening tables, indexed by the screening class 1..6 at [class - 1].
struct Screening {
    std::array<double, 6> screenrd{};  ///< scales dispersion and repulsion
    std::array<double, 6> screenes{};  ///< scales the Coulomb term
};

/// The per-element and per-element-pair tables that `setnonb` builds.
/// The 94 x 94 tables are indexed with epair().
struct ElementTables {
    std::array<double, c_nelem> hbscale{};  ///< hydrogen-bond strength scale
    std::array<double, c_nelem> xbscale{};  ///< halogen-bond strength scale
    std::array<double, c_nelem> zval{};     ///< scaled valence-electron numbers
    std::vector<double> c8c6 = std::vector<double>(c_nelem * c_nelem);     ///< C8/C6 ratio
    std::vector<double> reppref = std::vector<double>(c_nelem * c_nelem);  ///< repulsion prefactor
    std::vector<double> repexp = std::vector<double>(c_nelem * c_nelem);   ///< repulsion exponent (1/Bohr)
};

}  // namespace kevra
