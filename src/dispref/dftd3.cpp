// The built-in members of the D3 reference block and the filling of its
// reference C6 table.
#include "dispref/dftd3.hpp"

#include <algorithm>  // for max, fill

#include "dispref/dftd3_data.hpp"  // for g_c6tableScaled, c6table

namespace kevra {

namespace {

// Covalent radii of D3 times 4/3, Bohr.
constexpr std::array<float, c_d3Elements> c_rcovcn = {
    0.80628306f,  // 1 H
    1.159032f,    // 2 He
    3.0235617f,   // 3 Li
    2.3684566f,   // 4 Be
    1.9401187f,   // 5 B
    1.889726f,    // 6 C
    1.7889405f,   // 7 N
    1.5873698f,   // 8 O
    1.6125661f,   // 9 F
    1.6881553f,   // 10 Ne
    3.5274885f,   // 11 Na
    3.1495433f,   // 12 Mg
    2.8471873f,   // 13 Al
    2.62042f,     // 14 Si
    2.771598f,    // 15 P
    2.5700274f,   // 16 S
    2.4944384f,   // 17 Cl
    2.4188492f,   // 18 Ar
    4.434557f,    // 19 K
    3.8802373f,   // 20 Ca
    3.3511143f,   // 21 Sc
    3.0739543f,   // 22 Ti
    3.048758f,    // 23 V
    2.771598f,    // 24 Cr
    2.6960092f,   // 25 Mn
    2.62042f,     // 26 Fe
    2.5196347f,   // 27 Co
    2.4944384f,   // 28 Ni
    2.544831f,    // 29 Cu
    2.7464018f,   // 30 Zn
    2.821991f,    // 31 Ga
    2.7464018f,   // 32 Ge
    2.89758f,     // 33 As
    2.771598f,    // 34 Se
    2.8723836f,   // 35 Br
    2.9479725f,   // 36 Kr
    4.7621093f,   // 37 Rb
    4.20779f,     // 38 Sr
    3.7038631f,   // 39 Y
    3.5022922f,   // 40 Zr
    3.325918f,    // 41 Nb
    3.124347f,    // 42 Mo
    2.89758f,     // 43 Tc
    2.8471873f,   // 44 Ru
    2.8471873f,   // 45 Rh
    2.7212055f,   // 46 Pd
    2.89758f,     // 47 Ag
    3.0991507f,   // 48 Cd
    3.2251322f,   // 49 In
    3.1747396f,   // 50 Sn
    3.1747396f,   // 51 Sb
    3.0991507f,   // 52 Te
    3.325918f,    // 53 I
    3.3007212f,   // 54 Xe
    5.266036f,    // 55 Cs
    4.434557f,    // 56 Ba
    4.081808f,    // 57 La
    3.7038631f,   // 58 Ce
    3.9810228f,   // 59 Pr
    3.9558265f,   // 60 Nd
    3.93063f,     // 61 Pm
    3.9054337f,   // 62 Sm
    3.8046484f,   // 63 Eu
    3.8298447f,   // 64 Gd
    3.8046484f,   // 65 Tb
    3.779452f,    // 66 Dy
    3.7542558f,   // 67 Ho
    3.7542558f,   // 68 Er
    3.7290595f,   // 69 Tm
    3.855041f,    // 70 Yb
    3.6786668f,   // 71 Lu
    3.4518995f,   // 72 Hf
    3.3007212f,   // 73 Ta
    3.0991507f,   // 74 W
    2.9731688f,   // 75 Re
    2.9227762f,   // 76 Os
    2.7967944f,   // 77 Ir
    2.821991f,    // 78 Pt
    2.8471873f,   // 79 Au
    3.325918f,    // 80 Hg
    3.2755249f,   // 81 Tl
    3.2755249f,   // 82 Pb
    3.4267032f,   // 83 Bi
    3.3007212f,   // 84 Po
    3.4770958f,   // 85 At
    3.577881f,    // 86 Rn
    5.0644655f,   // 87 Fr
    4.560539f,    // 88 Ra
    4.20779f,     // 89 Ac
    3.9810228f,   // 90 Th
    3.8298447f,   // 91 Pa
    3.855041f,    // 92 U
    3.8802373f,   // 93 Np
    3.9054337f,   // 94 Pu
};
static_assert(c_rcovcn.size() == 94);

// Factors of the r^-8 term, Bohr.
constexpr std::array<float, c_d3Elements> c_c8fac = {
    2.007349f,    // 1 H
    1.5663713f,   // 2 He
    5.0198693f,   // 3 Li
    3.8537903f,   // 4 Be
    3.644466f,    // 5 B
    3.1049283f,   // 6 C
    2.7117524f,   // 7 N
    2.5936167f,   // 8 O
    2.3882525f,   // 9 F
    2.2152252f,   // 10 Ne
    6.5858555f,   // 11 Na
    5.46296f,     // 12 Mg
    5.652167f,    // 13 Al
    4.882849f,    // 14 Si
    4.2972755f,   // 15 P
    4.041089f,    // 16 S
    3.7293236f,   // 17 Cl
    3.4467728f,   // 18 Ar
    7.9776278f,   // 19 K
    7.0762396f,   // 20 Ca
    6.6084404f,   // 21 Sc
    6.287914f,    // 22 Ti
    6.077287f,    // 23 V
    5.546431f,    // 24 Cr
    5.8049116f,   // 25 Mn
    5.584156f,    // 26 Fe
    5.4137454f,   // 27 Co
    5.284972f,    // 28 Ni
    5.2259283f,   // 29 Cu
    5.098171f,    // 30 Zn
    6.1214967f,   // 31 Ga
    5.5408373f,   // 32 Ge
    5.066969f,    // 33 As
    4.870051f,    // 34 Se
    4.5908966f,   // 35 Br
    4.311763f,    // 36 Kr
    9.554617f,    // 37 Rb
    8.673961f,    // 38 Sr
    7.972102f,    // 39 Y
    7.434399f,    // 40 Zr
    6.5871186f,   // 41 Nb
    6.195362f,    // 42 Mo
    6.015173f,    // 43 Tc
    5.816234f,    // 44 Ru
    5.657104f,    // 45 Rh
    5.526407f,    // 46 Pd
    5.442633f,    // 47 Ag
    5.582854f,    // 48 Cd
    7.020819f,    // 49 In
    6.4681554f,   // 50 Sn
    5.980891f,    // 51 Sb
    5.8168664f,   // 52 Te
    5.5332184f,   // 53 I
    5.2547703f,   // 54 Xe
    11.022045f,   // 55 Cs
    10.1567955f,  // 56 Ba
    9.351678f,    // 57 La
    9.069261f,    // 58 Ce
    8.972411f,    // 59 Pr
    8.9009285f,   // 60 Nd
    8.859848f,    // 61 Pm
    8.8173685f,   // 62 Sm
    8.793177f,    // 63 Eu
    7.8996964f,   // 64 Gd
    8.805884f,    // 65 Tb
    8.424392f,    // 66 Dy
    8.542892f,    // 67 Ho
    8.475834f,    // 68 Er
    8.450909f,    // 69 Tm
    8.473393f,    // 70 Yb
    7.8352566f,   // 71 Lu
    8.207028f,    // 72 Hf
    7.7055907f,   // 73 Ta
    7.32756f,     // 74 W
    7.0388737f,   // 75 Re
    6.6897874f,   // 76 Os
    6.0545006f,   // 77 Ir
    5.8875203f,   // 78 Pt
    5.706615f,    // 79 Au
    5.784507f,    // 80 Hg
    7.797807f,    // 81 Tl
    7.2644386f,   // 82 Pb
    6.78152f,     // 83 Bi
    6.6788316f,   // 84 Po
    6.390243f,    // 85 At
    6.0952797f,   // 86 Rn
    11.791561f,   // 87 Fr
    11.109977f,   // 88 Ra
    9.513778f,    // 89 Ac
    8.67197f,     // 90 Th
    8.771407f,    // 91 Pa
    8.654027f,    // 92 U
    8.539235f,    // 93 Np
    8.850247f,    // 94 Pu
};
static_assert(c_c8fac.size() == 94);

std::array<double, c_d3Elements> widen(const std::array<float, c_d3Elements>& f) {
    std::array<double, c_d3Elements> d{};
    std::copy(f.begin(), f.end(), d.begin());
    return d;
}

}  // namespace

const std::array<double, c_d3Elements>& d3_rcovcn() {
    static const std::array<double, c_d3Elements> table = widen(c_rcovcn);
    return table;
}

const std::array<double, c_d3Elements>& d3_c8fac() {
    static const std::array<double, c_d3Elements> table = widen(c_c8fac);
    return table;
}

void limit(int& icode, int& jcode, int& iref, int& jref) {
    iref = 1;
    if (icode > 100) {
        iref = 1 + (icode - 1) / 100;
        icode -= 100 * (iref - 1);
    }
    jref = 1;
    if (jcode > 100) {
        jref = 1 + (jcode - 1) / 100;
        jcode -= 100 * (jref - 1);
    }
}

void copyc6(Dftd3& d3) {
    std::fill(d3.c6ref.begin(), d3.c6ref.end(), -1.0);
    d3.nref.fill(0);

    for (std::size_t n = 0; n < c_c6tableRecords; ++n) {
        const std::size_t k = 5 * n;
        int i = static_cast<int>(c6table(k + 1));
        int j = static_cast<int>(c6table(k + 2));
        int a = 0;
        int b = 0;
        limit(i, j, a, b);
        d3.nref[i - 1] = std::max(d3.nref[i - 1], a);
        d3.nref[j - 1] = std::max(d3.nref[j - 1], b);
        const double c6 = c6table(k);
        const double cni = c6table(k + 3);
        const double cnj = c6table(k + 4);
        d3.c6ref[c6ref_index(i, j, a, b, 1)] = c6;
        d3.c6ref[c6ref_index(i, j, a, b, 2)] = cni;
        d3.c6ref[c6ref_index(i, j, a, b, 3)] = cnj;
        d3.c6ref[c6ref_index(j, i, b, a, 1)] = c6;
        d3.c6ref[c6ref_index(j, i, b, a, 2)] = cnj;
        d3.c6ref[c6ref_index(j, i, b, a, 3)] = cni;
    }

    // Alkali and alkaline-earth metals take the C6 of the preceding noble gas
    // (its single reference); their coordination numbers stay their own.
    for (const int z : {3, 11, 19, 37, 55, 87}) {
        const int g = z - 1;
        for (int j = 1; j <= c_d3Elements; ++j) {
            for (const int s : {z, z + 1}) {
                for (int a = 1; a <= d3.nref[s - 1]; ++a) {
                    for (int b = 1; b <= d3.nref[j - 1]; ++b) {
                        d3.c6ref[c6ref_index(s, j, a, b, 1)] = d3.c6ref[c6ref_index(g, j, 1, b, 1)];
                    }
                    for (int b = 1; b <= d3.nref[j - 1]; ++b) {
                        d3.c6ref[c6ref_index(j, s, b, a, 1)] = d3.c6ref[c6ref_index(j, g, b, 1, 1)];
                    }
                }
            }
        }
    }
}

}  // namespace kevra
