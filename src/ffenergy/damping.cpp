// The covalent radii of the distance damping.
#include "ffenergy/damping.hpp"

namespace kevra {

// clang-format off
const std::array<double, c_nelem> g_atomradii = {
    0.32, 0.37,                                                  // H  He
    1.30, 0.99, 0.84, 0.75, 0.71, 0.64, 0.60, 0.62,              // Li Be B  C  N  O  F  Ne
    1.60, 1.40, 1.24, 1.14, 1.09, 1.04, 1.00, 1.01,              // Na Mg Al Si P  S  Cl Ar
    2.00, 1.74,                                                  // K  Ca
    1.59, 1.48, 1.44, 1.30, 1.29, 1.24, 1.18, 1.17, 1.22, 1.20,  // Sc .. Zn
    1.23, 1.20, 1.20, 1.18, 1.17, 1.16,                          // Ga Ge As Se Br Kr
    2.15, 1.90,                                                  // Rb Sr
    1.76, 1.64, 1.56, 1.46, 1.38, 1.36, 1.34, 1.30, 1.36, 1.40,  // Y  .. Cd
    1.42, 1.40, 1.40, 1.37, 1.36, 1.36,                          // In Sn Sb Te I  Xe
    2.38, 2.06,                                                  // Cs Ba
    1.94, 1.84, 1.90, 1.88, 1.86, 1.85, 1.83, 1.82, 1.81, 1.80,  // La .. Dy
    1.79, 1.77, 1.77, 1.78, 1.74,                                // Ho Er Tm Yb Lu
    1.64, 1.58, 1.50, 1.41, 1.36, 1.32, 1.30, 1.30, 1.32,        // Hf .. Hg
    1.44, 1.45, 1.50, 1.42, 1.48, 1.46,                          // Tl Pb Bi Po At Rn
    2.42, 2.11,                                                  // Fr Ra
    2.01, 1.90, 1.84, 1.83, 1.80, 1.80,                          // Ac Th Pa U  Np Pu
};
// clang-format on
static_assert(g_atomradii.size() == 94);

}  // namespace kevra
