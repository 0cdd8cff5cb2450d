// A hand-built force field of a few atoms for the optimizer and dynamics tests.
#pragma once

#include <memory>  // for unique_ptr
#include <vector>  // for vector

#include "ffenergy/ffdata.hpp"
#include "ffenergy/forcefield.hpp"

namespace kevra::test {

/// Bonds and angles only, no non-covalent pairs; element tables all zero.
struct TinyMolecule {
    FFData data;
    Screening screen;
    std::vector<int> at;
    std::vector<double> q;
    std::vector<double> table = std::vector<double>(c_nelem * c_nelem, 0.0);
    std::vector<double> c6xy;
    std::unique_ptr<ForceField> ff;

    explicit TinyMolecule(std::vector<int> elements) : at(std::move(elements)) {
        q.assign(at.size(), 0.0);
        c6xy.assign(at.size() * at.size(), 0.0);
    }
    /// Bond i-j (1-based) with r0 (Bohr), k (Hartree), exponent a.
    void bond(int i, int j, double r0, double k, double a) {
        data.bondat.insert(data.bondat.end(), {i, j});
        data.bondpar.insert(data.bondpar.end(), {r0, k, a});
        ++data.nbond;
    }
    /// Angle a-c-b with apex c, reference angle (rad) and force constant.
    void angle(int c, int a, int b, double th0, double k) {
        data.anglat.insert(data.anglat.end(), {c, a, b});
        data.anglpar.insert(data.anglpar.end(), {th0, k});
        ++data.nangl;
    }
    const ForceField& build() {
        FFInput in;
        in.nat = static_cast<int>(at.size());
        in.at = at;
        in.q = q;
        in.repexp = table;
        in.reppref = table;
        in.rdamp = table;
        in.c8c6 = table;
        in.c6xy = c6xy;
        in.ff = &data;
        in.screen = &screen;
        ff = std::make_unique<ForceField>(in);
        return *ff;
    }
};

}  // namespace kevra::test
