// Removal of the overall translation and rotation from the velocities.
#include "dynamics/rmrottr.hpp"

#include <cstddef>  // for size_t

#include "dynamics/matinv.hpp"  // for dmatinv

namespace kevra {
namespace {

/// Electron mass in kg, the single-precision value widened.
constexpr double c_electronMassKg = 9.1093825050306e-31;

// Reads xyz and velo as x, y, z triples per atom; the atom count comes from xyz, so velo must hold
// at least as many entries.
void remove_motion(double w, std::span<double> velo, std::span<const double> xyz) {
    const std::size_t nat = xyz.size() / 3;
    // No atoms: returning here avoids the division by zero in the mean velocity.
    if (nat == 0) {
        return;
    }
    double txx = 0.0, tyy = 0.0, tzz = 0.0, txy = 0.0, txz = 0.0, tyz = 0.0;
    double lx = 0.0, ly = 0.0, lz = 0.0;
    double sx = 0.0, sy = 0.0, sz = 0.0;
    for (std::size_t i = 0; i < nat; ++i) {
        const double x = xyz[3 * i];
        const double y = xyz[3 * i + 1];
        const double z = xyz[3 * i + 2];
        const double vx = velo[3 * i];
        const double vy = velo[3 * i + 1];
        const double vz = velo[3 * i + 2];
        txx += w * (y * y + z * z);
        tyy += w * (z * z + x * x);
        tzz += w * (x * x + y * y);
        txy -= w * x * y;
        txz -= w * x * z;
        tyz -= w * y * z;
        // The angular momentum uses the velocities as given, before the mean is taken off.
        lx += w * (y * vz - z * vy);
        ly += w * (z * vx - x * vz);
        lz += w * (x * vy - y * vx);
    }
    for (std::size_t i = 0; i < nat; ++i) {
        sx += velo[3 * i];
        sy += velo[3 * i + 1];
        sz += velo[3 * i + 2];
    }
    // Column-major, both triangles filled.
    double t[9] = {txx, txy, txz, txy, tyy, tyz, txz, tyz, tzz};
    double det = 0.0;
    // On a zero determinant t is left part-eliminated, so it is used only when det is nonzero.
    dmatinv(t, 3, 3, det);
    double ox = 0.0, oy = 0.0, oz = 0.0;
    // A singular tensor has no inverse: remove the translation alone.
    if (det != 0.0) {
        // Because t is column-major, t[0], t[3], t[6] is the first row of the inverse.
        ox = t[0] * lx + t[3] * ly + t[6] * lz;
        oy = t[1] * lx + t[4] * ly + t[7] * lz;
        oz = t[2] * lx + t[5] * ly + t[8] * lz;
    }
    // Example: velocities (1,2,3) and (3,0,1) average to (2,1,2); with omega zero they become
    // (-1,1,1) and (1,-1,-1).
    const double dn = static_cast<double>(nat);
    const double mx = sx / dn;
    const double my = sy / dn;
    const double mz = sz / dn;
    for (std::size_t i = 0; i < nat; ++i) {
        const double x = xyz[3 * i];
        const double y = xyz[3 * i + 1];
        const double z = xyz[3 * i + 2];
        // The x component of omega x r is oy*z - oz*y; the y and z lines follow cyclically.
        velo[3 * i] = (velo[3 * i] - mx) - (oy * z - oz * y);
        velo[3 * i + 1] = (velo[3 * i + 1] - my) - (oz * x - ox * z);
        velo[3 * i + 2] = (velo[3 * i + 2] - mz) - (ox * y - oy * x);
    }
}

}  // namespace

void rmrottr(double totmass, std::span<double> velo, std::span<const double> xyz) {
    remove_motion(totmass / c_electronMassKg, velo, xyz);
}

void rmrottrg(std::span<double> velo, std::span<const double> xyz) {
    remove_motion(1.0, velo, xyz);
}

}  // namespace kevra
