// The per-element and per-element-pair tables of the non-covalent terms.
#include "ffsetup/nonbonded_tables.hpp"

#include <cmath>      // for sqrt
#include <cstddef>    // for size_t
#include <stdexcept>  // for invalid_argument
#include <string>     // for to_string

#include "common/units.hpp"        // for c_angstromPerBohr
#include "dispref/dftd3_data.hpp"  // for g_r0abAngstrom

namespace kevra {

// Valence counts by block: carbon gives 6 - 2 = 4, then 4 * 0.95f; iron 26 - 18 = 8, then times
// 0.65f. Elements 57..80 all take 4 before scaling.
void valel(std::array<double, c_nelem>& zval) {
    zval.fill(0.0);
    const auto set = [&zval](int z, double n) { zval[z - 1] = n; };
    for (int z = 1; z <= 2; ++z) set(z, z);
    for (int z = 3; z <= 10; ++z) set(z, z - 2);
    for (int z = 11; z <= 18; ++z) set(z, z - 10);
    for (int z = 19; z <= 29; ++z) set(z, z - 18);
    for (int z = 30; z <= 36; ++z) set(z, z - 28);
    for (int z = 37; z <= 47; ++z) set(z, z - 36);
    for (int z = 48; z <= 54; ++z) set(z, z - 46);
    for (int z = 57; z <= 80; ++z) set(z, 4);
    for (int z = 81; z <= 86; ++z) set(z, z - 78);

    // Scale of each period.
    const auto scale = [&zval](int from, int to, double s) {
        for (int z = from; z <= to; ++z) zval[z - 1] = zval[z - 1] * s;
    };
    // Constants written as double(x f) carry the float rounding, so 0.95f widened is not exactly
    // 0.95.
    scale(1, 2, double(2.35f));
    scale(3, 10, double(0.95f));
    scale(11, 18, 0.75);
    scale(19, 54, double(0.65f));
    scale(55, 94, double(0.6f));

    // Alkali and alkaline-earth metals.
    set(3, double(1.7f));
    set(4, 5.5);
    set(11, 2.5);
    set(12, 3.0);
    set(19, 3.0);
    set(20, double(2.8f));
    set(37, 3.0);
    set(38, double(2.6f));
    set(55, 3.0);
    set(56, double(2.4f));
    set(87, 3.0);
    set(88, double(2.4f));
}

void setr0(int n, std::span<double> r0) {
    const auto un = static_cast<std::size_t>(n < 0 ? 0 : n);
    // Checked before any write, so a failing call leaves r0 untouched; a negative n counts as 0.
    if (n > c_nelem || r0.size() < un * un) {
        throw std::invalid_argument("setr0: n = " + std::to_string(n) +
                                    " outside 0..94 or matrix too small");
    }
    std::size_t k = 0;
    for (std::size_t i = 0; i < un; ++i) {
        for (std::size_t j = 0; j <= i; ++j) {
            // g_r0abAngstrom is a lower triangle packed row by row: pair (i, j <= i) sits at
            // i(i+1)/2 + j, e.g. (1,0) at 1 and (2,2) at 5.
            const double r = double(g_r0abAngstrom[k]) / c_angstromPerBohr;
            ++k;
            r0[i + un * j] = r;
            r0[j + un * i] = r;
        }
    }
}

void setnonb(ElementTables& tab, Dftd3& d3, Screening& scr) {
    // Tables are indexed by element number minus one: nitrogen 0.8f, oxygen 0.3f, fluorine 0.1f,
    // the heavier acceptors 2.0; others stay 0.
    tab.hbscale.fill(0.0);
    tab.hbscale[7 - 1] = double(0.8f);
    tab.hbscale[8 - 1] = double(0.3f);
    tab.hbscale[9 - 1] = double(0.1f);
    tab.hbscale[15 - 1] = 2.0;
    tab.hbscale[16 - 1] = 2.0;
    tab.hbscale[17 - 1] = 2.0;
    tab.hbscale[34 - 1] = 2.0;
    tab.hbscale[35 - 1] = 2.0;

    tab.xbscale.fill(0.0);
    tab.xbscale[17 - 1] = double(0.3f);
    tab.xbscale[35 - 1] = double(0.6f);
    tab.xbscale[53 - 1] = double(0.8f);
    tab.xbscale[85 - 1] = 1.0;

    valel(tab.zval);

    const std::size_t pairs = std::size_t{c_nelem} * c_nelem;
    tab.c8c6.resize(pairs);
    tab.reppref.resize(pairs);
    tab.repexp.resize(pairs);
    d3.rdamp.resize(pairs);
    // Both (a,b) and (b,a) are computed, each with its own operand order, rather than copied
    // across.
    for (int b = 1; b <= c_nelem; ++b) {
        for (int a = 1; a <= c_nelem; ++a) {
            const std::size_t ab = epair(a, b);
            const double fa = d3.c8fac[a - 1];
            const double fb = d3.c8fac[b - 1];
            tab.c8c6[ab] = ((3.0 * d3.c8scal) * fb) * fa;
            d3.rdamp[ab] = d3.rdmul * std::sqrt((3.0 * fb) * fa) + d3.rdadd;
            tab.reppref[ab] = tab.zval[a - 1] * tab.zval[b - 1];
        }
    }

    // repexp first receives R0, then is turned in place into 16.5 R0^-1.5: R0 = 4 Bohr gives s =
    // 0.5 and 16.5 * 0.5 * 0.25 = 2.0625.
    setr0(c_nelem, tab.repexp);
    for (double& r : tab.repexp) {
        const double s = 1.0 / std::sqrt(r);
        r = (16.5 * s) * (s * s);
    }

    // Six entries, one per screening class 1..6 that solventfile accepts.
    scr.screenes = {0.0, 0.0, double(0.85f), 1.0, 1.0, 0.0};
    scr.screenrd = {0.0, 0.0, 0.5, 0.5, 1.0, 1.0};
}

}  // namespace kevra
