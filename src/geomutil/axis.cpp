// Principal axes and moments of inertia.
#include "geomutil/axis.hpp"

#include <cstddef>    // for size_t
#include <stdexcept>  // for invalid_argument

#include "geomutil/rsp.hpp"  // for rsp

namespace kevra {

namespace {

/// Atomic masses in amu by element number (entry z-1); 0 where the table has
/// no mass.  Element 102 carries the hydrogen value.
constexpr std::array<double, 107> c_ams = {
    1.0079,   4.0026,                                                          //  1-2   H  He
    6.94,     9.01218,  10.81,    12.011,   14.0067,  15.9994,  18.9984,  20.179,    //  3-10  Li-Ne
    22.98977, 24.305,   26.98154, 28.0855,  30.97376, 32.06,    35.453,   39.948,    // 11-18  Na-Ar
    39.0983,  40.08,                                                         // 19-20  K  Ca
    44.9559,  47.9,     50.9415,  51.996,   54.938,   55.847,   58.9332,  58.71,     // 21-28  Sc-Ni
    63.546,   65.38,                                                         // 29-30  Cu Zn
    69.735,   72.59,    74.9216,  78.96,    79.904,   83.8,                  // 31-36  Ga-Kr
    85.4678,  87.62,    88.9059,  91.22,    92.9064,  95.94,    98.9062,  101.07,    // 37-44  Rb-Ru
    102.9055, 106.4,    107.868,  112.41,   114.82,   118.69,                // 45-50  Rh-Sn
    121.75,   127.6,    126.9045, 131.3,    132.9054, 137.33,                // 51-56  Sb-Ba
    0.0,      0.0,      0.0,      0.0,      0.0,      0.0,      0.0,      0.0,       // 57-64  La-Gd
    0.0,      0.0,      0.0,      0.0,      0.0,      0.0,      0.0,               // 65-71  Tb-Lu
    178.49,   180.9479, 183.85,   186.207,  190.2,    192.22,   195.09,   196.9665,  // 72-79  Hf-Au
    200.59,   204.37,   207.2,    208.9804,                                  // 80-83  Hg-Bi
    0.0,      0.0,      0.0,      0.0,      0.0,      0.0,      0.0,      0.0,       // 84-91  Po-Pa
    0.0,      0.0,      0.0,      0.0,      0.0,      0.0,      0.0,               // 92-98  U-Cf
    0.0,      0.0,      0.0,                                                 // 99-101
    1.0079,                                                                  // 102
    0.0,      0.0,      0.0,      0.0,      0.0,                             // 103-107
};
// The assert ties the table length to the upper bound that axis_mass checks.
static_assert(c_ams.size() == 107, "one mass per element number 1 to 107");

}  // namespace

double axis_mass(int z) {
    // Element numbers outside 1..107 get mass 0, so such atoms add nothing to the centre or the
    // tensor.
    if (z < 1 || z > static_cast<int>(c_ams.size())) {
        return 0.0;
    }
    return c_ams[static_cast<std::size_t>(z - 1)];
}

void axis(int nat, std::span<const int> at, std::span<double> xyz, std::array<double, 3>& rot) {
    // A negative atom count is treated as 0. The centre then stays 0 and the tensor keeps only its
    // start values.
    const std::size_t n = nat > 0 ? static_cast<std::size_t>(nat) : 0;
    if (at.size() < n || xyz.size() < 3 * n) {
        throw std::invalid_argument("axis: arrays shorter than the atom count");
    }

    // Starting at 1e-20 keeps the division below finite when every mass is 0, and the centre then
    // comes out 0.
    double total = 1e-20;
    double cx = 0.0;
    double cy = 0.0;
    double cz = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double m = axis_mass(at[i]);
        total = total + m;
        cx = cx + m * xyz[3 * i];
        cy = cy + m * xyz[3 * i + 1];
        cz = cz + m * xyz[3 * i + 2];
    }
    cx = cx / total;
    cy = cy / total;
    cz = cz / total;

    // Packed inertia tensor (x,x), (y,x), (y,y), (z,x), (z,y), (z,z) with
    // small start values, so that it is never zero.
    std::array<double, 6> t = {1e-10, 2e-10, 3e-10, 4e-10, 5e-10, 6e-10};
    // The diagonal entries add the mass times the squared distance from that axis. The
    // off-diagonal entries subtract the mass times the coordinate product.
    for (std::size_t i = 0; i < n; ++i) {
        const double m = axis_mass(at[i]);
        const double x = xyz[3 * i] - cx;
        const double y = xyz[3 * i + 1] - cy;
        const double z = xyz[3 * i + 2] - cz;
        t[0] = t[0] + m * (y * y + z * z);
        t[1] = t[1] - m * x * y;
        t[2] = t[2] + m * (x * x + z * z);
        t[3] = t[3] - m * x * z;
        t[4] = t[4] - m * y * z;
        t[5] = t[5] + m * (x * x + y * y);
    }

    std::array<double, 9> v{};  // v[3*(j-1) + (k-1)]: component k of eigenvector j
    rsp(t, 3, 3, rot, v);
    // V(k, j) gives 1-based access to component k of eigenvector j, so V is the matrix whose
    // columns are the eigenvectors.
    auto V = [&v](int k, int j) -> double& { return v[static_cast<std::size_t>(3 * (j - 1) + (k - 1))]; };

    // Determinant of that matrix by expansion along its first row. For orthonormal eigenvectors it
    // is +1 or -1.
    const double det = V(1, 1) * (V(2, 2) * V(3, 3) - V(3, 2) * V(2, 3)) +
                       V(1, 2) * (V(2, 3) * V(3, 1) - V(3, 3) * V(2, 1)) +
                       V(1, 3) * (V(3, 2) * V(2, 1) - V(2, 2) * V(3, 1));
    // A negative determinant means the axes form a left-handed frame. Negating the first
    // eigenvector flips the determinant's sign, so the projection below cannot mirror the
    // molecule.
    if (det < 0.0) {
        for (int k = 1; k <= 3; ++k) {
            V(k, 1) = -V(k, 1);
        }
    }

    // Each centred position is copied into c before xyz is overwritten, so writing component j
    // cannot disturb the projections onto later axes. New coordinate j is the dot product of c
    // with eigenvector j.
    for (std::size_t i = 0; i < n; ++i) {
        const double c[3] = {xyz[3 * i] - cx, xyz[3 * i + 1] - cy, xyz[3 * i + 2] - cz};
        for (int j = 1; j <= 3; ++j) {
            double s = 0.0;
            for (int k = 1; k <= 3; ++k) {
                s = s + c[k - 1] * V(k, j);
            }
            xyz[3 * i + static_cast<std::size_t>(j - 1)] = s;
        }
    }
}

}  // namespace kevra
