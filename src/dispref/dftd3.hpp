// The D3 dispersion reference block: reference C6 coefficients with their
// reference coordination numbers, covalent radii for coordination numbers,
// the r^-8 factors and the pair damping radii (Grimme, Antony, Ehrlich, Krieg,
// J. Chem. Phys. 132, 154104 (2010)).
#pragma once

#include <array>    // for array
#include <cstddef>  // for size_t
#include <vector>   // for vector

namespace kevra {

/// Number of elements of the reference data.
inline constexpr int c_d3Elements = 94;
/// Number of reference slots per element.
inline constexpr int c_d3Refs = 5;

/// Position of c6ref(i, j, a, b, comp) in Dftd3::c6ref, all indices 1-based:
/// i, j elements 1..94, a, b references 1..5, comp 1..3.
inline constexpr std::size_t c6ref_index(int i, int j, int a, int b, int comp) {
    constexpr std::size_t e = c_d3Elements;
    constexpr std::size_t r = c_d3Refs;
    return static_cast<std::size_t>(i - 1) + e * static_cast<std::size_t>(j - 1) +
           e * e * static_cast<std::size_t>(a - 1) + e * e * r * static_cast<std::size_t>(b - 1) +
           e * e * r * r * static_cast<std::size_t>(comp - 1);
}

/// The built-in covalent radii times 4/3 by element (Bohr), single precision widened.
const std::array<double, c_d3Elements>& d3_rcovcn();
/// The built-in per-element factors of the r^-8 term (Bohr), single precision widened.
const std::array<double, c_d3Elements>& d3_c8fac();

/// The block `dftd3`.  A new object holds zeros in c6ref, nref and rdamp and
/// the built-in values in the other members; copyc6() fills c6ref and nref,
/// setnonb() fills rdamp.  Read-only afterwards.
struct Dftd3 {
    /// 94 x 94 x 5 x 5 x 3 doubles at c6ref_index(i, j, a, b, comp):
    /// comp 1 the C6 of reference a of element i with reference b of element j
    /// (atomic units, Hartree Bohr^6), -1 where the pair does not exist;
    /// comp 2 the coordination number of reference a of i; comp 3 that of b of j.
    std::vector<double> c6ref =
        std::vector<double>(std::size_t{c_d3Elements} * c_d3Elements * c_d3Refs * c_d3Refs * 3);
    /// References per element (1..5 after copyc6), index element - 1.
    std::array<int, c_d3Elements> nref{};
    /// Covalent radius times 4/3 (Bohr), index element - 1.
    std::array<double, c_d3Elements> rcovcn = d3_rcovcn();
    /// Factor of the r^-8 term (Bohr), index element - 1.
    std::array<double, c_d3Elements> c8fac = d3_c8fac();
    /// Damping radius of each element pair (Bohr), 94 x 94 at epair(i, j).
    std::vector<double> rdamp = std::vector<double>(std::size_t{c_d3Elements} * c_d3Elements);
    /// Multiplier of the damping radius (0.45 in single precision).
    double rdmul = double(0.45f);
    /// Additive part of the damping radius (Bohr).
    double rdadd = 4.0;
    /// Scale of the C8/C6 ratio (2.7 in single precision).
    double c8scal = double(2.7f);
};

/// Splits two reference codes (element + 100 x (reference - 1)) into element
/// numbers and reference indices.  icode and jcode are replaced by their
/// element numbers; iref and jref receive the reference indices.  A code of
/// 100 or less (0 and negative ones included) is reference 1 and stays as it is.
void limit(int& icode, int& jcode, int& iref, int& jref);

/// Fills d3.c6ref and d3.nref from the built-in reference records, then gives
/// the alkali and alkaline-earth metals (Li, Be, Na, Mg, K, Ca, Rb, Sr, Cs, Ba,
/// Fr, Ra) the C6 values of the preceding noble gas, keeping their own
/// reference coordination numbers.  Touches no other member; a second call
/// gives the same contents.
void copyc6(Dftd3& d3);

}  // namespace kevra
