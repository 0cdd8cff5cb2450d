// Reader of the ZELTA force-field file.
#include "ffsetup/solventfile.hpp"

#include <algorithm>     // for min
#include <cmath>         // for trunc
#include <cstddef>       // for size_t
#include <span>          // for span
#include <string_view>   // for string_view

#include "common/error.hpp"       // for InputError, StopError, at_line
#include "common/freeformat.hpp"  // for FreeReader
#include "common/ftn_format.hpp"  // for list_write
#include "common/units.hpp"       // for c_pi
#include "ffenergy/hbpara.hpp"    // for hbpara
#include "structio/scanner.hpp"   // for readl

namespace kevra {

namespace {

std::string outside(const char* what, long v, long lo, long hi) {
    return std::string(what) + " " + std::to_string(v) + " is outside " + std::to_string(lo) +
           ".." + std::to_string(hi);
}

// Reads the fixed-column block of `count` triples, `groups` per record, into
// `dest` (3 per triple), a chunk of whole records at a time so that a count
// larger than the file never allocates more than the file holds.  Returns the
// line of the block's first record.
long read_triples(FreeReader& in, int groups, int count, std::vector<int>& dest) {
    const long first = in.line() + 1;
    dest.clear();
    if (count <= 0) {
        in.skip();  // the empty block still takes one record
        return first;
    }
    const std::size_t total = 3 * static_cast<std::size_t>(count);
    const std::size_t chunk = 3 * static_cast<std::size_t>(groups) * 4096;
    while (dest.size() < total) {
        const std::size_t n = std::min(chunk, total - dest.size());
        dest.resize(dest.size() + n);
        in.read_i4_groups(groups, std::span<int>(dest.data() + dest.size() - n, n));
    }
    return first;
}

void check_atom(const FreeReader& in, long line, int atom, int nat) {
    if (atom < 1 || atom > nat) {
        throw InputError(at_line(in.name(), line, outside("atom number", atom, 1, nat)));
    }
}

// Everything after the header and the charge-model record: atoms, counts,
// terms, strengths, charge scaling and the count report.
void read_body(FreeReader& in, const ElementTables& tab, int nat, double qscale,
               std::vector<int>& at, std::vector<double>& xyz, std::vector<double>& q,
               std::vector<int>& imass, FFData& ff, std::ostream& out) {
    const auto un = static_cast<std::size_t>(nat);
    at.assign(un, 0);
    xyz.assign(3 * un, 0.0);
    q.assign(un, 0.0);
    imass.assign(un, 0);
    for (std::size_t i = 0; i < un; ++i) {
        in.read(6);
        at[i] = in.integer(0);
        if (at[i] < 1 || at[i] > c_nelem) {
            throw InputError(
                at_line(in.name(), in.line(), outside("element number", at[i], 1, c_nelem)));
        }
        xyz[3 * i] = in.real(1);
        xyz[3 * i + 1] = in.real(2);
        xyz[3 * i + 2] = in.real(3);
        q[i] = in.real(4);
        imass[i] = in.integer(5);
    }

    ff = FFData{};
    in.read(5);
    ff.nbond = in.integer(0);
    ff.nangl = in.integer(1);
    ff.ntors = in.integer(2);
    ff.nhb = in.integer(3);
    ff.nnci = in.integer(4);
    if (ff.nbond > c_maxFFTerms || ff.nangl > c_maxFFTerms || ff.ntors > c_maxFFTerms) {
        throw StopError("too many FF terms");
    }
    const auto count = [](int n) { return static_cast<std::size_t>(std::max(n, 0)); };

    ff.bondat.assign(FFData::c_bondStride * count(ff.nbond), 0);
    ff.bondpar.assign(FFData::c_bondParStride * count(ff.nbond), 0.0);
    for (std::size_t i = 0; i < count(ff.nbond); ++i) {
        in.read(5);
        for (std::size_t k = 0; k < 2; ++k) {
            ff.bondat[2 * i + k] = in.integer(k);
            check_atom(in, in.line(), ff.bondat[2 * i + k], nat);
        }
        for (std::size_t k = 0; k < 3; ++k) {
            ff.bondpar[3 * i + k] = in.real(2 + k);
        }
    }

    ff.anglat.assign(FFData::c_anglStride * count(ff.nangl), 0);
    ff.anglpar.assign(FFData::c_anglParStride * count(ff.nangl), 0.0);
    for (std::size_t i = 0; i < count(ff.nangl); ++i) {
        in.read(5);
        for (std::size_t k = 0; k < 3; ++k) {
            ff.anglat[3 * i + k] = in.integer(k);
            check_atom(in, in.line(), ff.anglat[3 * i + k], nat);
        }
        ff.anglpar[2 * i] = in.real(3);
        ff.anglpar[2 * i + 1] = in.real(4);
    }

    ff.torsat.assign(FFData::c_torsStride * count(ff.ntors), 0);
    ff.torspar.assign(FFData::c_torsParStride * count(ff.ntors), 0.0);
    for (std::size_t i = 0; i < count(ff.ntors); ++i) {
        int* ta = &ff.torsat[6 * i];
        double* tp = &ff.torspar[14 * i];
        // One read per entry whose length follows from its own cosine count.
        in.read(8);
        for (std::size_t k = 0; k < 6; ++k) {
            ta[k] = in.integer(k);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            check_atom(in, in.item_line(k), ta[k], nat);
        }
        const int nterms = ta[4];
        if (nterms > 4) {
            throw InputError(at_line(in.name(), in.item_line(4),
                                     std::to_string(nterms) + " cosine terms in a torsion, at most 4"));
        }
        const std::size_t nvals = 2 + 3 * count(nterms);
        in.extend(6 + nvals);
        for (std::size_t k = 0; k < nvals; ++k) {
            tp[k] = in.real(6 + k);
        }
    }
    for (std::size_t i = 0; i < count(ff.ntors); ++i) {
        for (int m = 1; m <= ff.torsat[6 * i + 4]; ++m) {
            ff.torspar[14 * i + 3 * m] = ff.torspar[14 * i + 3 * m] * c_pi;
        }
    }

    if (ff.nhb > 0) {
        const long first = read_triples(in, 6, ff.nhb, ff.hbat);
        ff.hbfac.assign(FFData::c_hbFacStride * count(ff.nhb), 0.0);
        for (std::size_t i = 0; i < count(ff.nhb); ++i) {
            const long line = first + static_cast<long>(i / 6);
            for (std::size_t k = 0; k < 3; ++k) {
                check_atom(in, line, ff.hbat[3 * i + k], nat);
            }
            const int ia = ff.hbat[3 * i] - 1;
            const int ib = ff.hbat[3 * i + 1] - 1;
            const int ix = ff.hbat[3 * i + 2] - 1;
            if (at[ix] == 1) {
                ff.hbfac[2 * i] = hbpara(10.0, 5.0, q[ia]) * tab.hbscale[at[ia] - 1];
                ff.hbfac[2 * i + 1] = hbpara(10.0, 5.0, q[ib]) * tab.hbscale[at[ib] - 1];
            } else {
                ff.hbfac[2 * i] = hbpara(-6.5, 1.0, q[ix]) * tab.xbscale[at[ix] - 1];
            }
        }
    }

    const long first = read_triples(in, 8, ff.nnci, ff.nciat);
    for (std::size_t i = 0; i < count(ff.nnci); ++i) {
        const long line = first + static_cast<long>(i / 8);
        for (std::size_t k = 0; k < 2; ++k) {
            check_atom(in, line, ff.nciat[3 * i + k], nat);
        }
        const int cls = ff.nciat[3 * i + 2];
        if (cls < 1 || cls > 6) {
            throw InputError(at_line(in.name(), line, outside("screening class", cls, 1, 6)));
        }
    }

    for (double& qi : q) {
        qi = qi * qscale;
    }

    out << list_write({"nbond,nangl,ntors   :", ff.nbond, ff.nangl, ff.ntors})
        << list_write({"NCI terms added     :", ff.nnci})
        << list_write({"HB/XB  terms added  :", ff.nhb});
}

void echo_charge_model(FreeReader& in, const char* title, std::ostream& out) {
    std::string model = in.record().substr(0, 80);
    model.erase(model.find_last_not_of(" \r") + 1);
    // Two items of one free-format line: a long model text moves to a line of
    // its own rather than pass column 80.
    out << list_write({title}) << list_write({"method used for charges          ", model});
}

}  // namespace

int rdsolvff0(const std::string& file) {
    FreeReader in(file, file);
    in.read(1);
    const int nat = in.integer(0);
    if (nat < 0) {
        throw InputError(
            at_line(file, in.line(), "atom count " + std::to_string(nat) + " is negative"));
    }
    return nat;
}

void rdsolvff(const std::string& file, const ElementTables& tab, Molecule& mol, FFData& ff,
              std::ostream& out) {
    const int first = rdsolvff0(file);
    FreeReader in(file, file);

    std::vector<double> values;
    const int n = readl(in.record(), values, 80);
    // The header count must be the count the file's first value gives, which
    // sized the caller's arrays.
    const double v1 = values[0];
    if (n < 1 || std::trunc(v1) != static_cast<double>(first)) {
        throw InputError(at_line(
            file, 1,
            "the header holds no atom count equal to the first value " + std::to_string(first)));
    }
    mol.nat = first;
    const double qscale = n >= 2 ? values[1] : 0.0;
    mol.density = n >= 3 ? values[2] : 0.0;
    if (n == 3 && values[2] < 0.0) {
        out << list_write({"taking solvent density from file ", values[2]});
    }

    echo_charge_model(in, "                            intramolecular solvent FF:", out);
    read_body(in, tab, mol.nat, qscale, mol.at, mol.xyz, mol.q, mol.imass, ff, out);
}

void rdsolv(const ElementTables& tab, std::vector<double>& q, FFData& ff, std::ostream& out) {
    const std::string file = "solvent";
    FreeReader in(file, file);
    in.read(2);
    const int nat = in.integer(0);
    if (nat < 0) {
        throw InputError(
            at_line(file, in.line(), "atom count " + std::to_string(nat) + " is negative"));
    }
    const double qscale = in.real(1);
    echo_charge_model(in, "                             intramolecular solute FF:", out);
    std::vector<int> at;
    std::vector<double> xyz;
    std::vector<int> imass;
    read_body(in, tab, nat, qscale, at, xyz, q, imass, ff, out);
}

}  // namespace kevra
