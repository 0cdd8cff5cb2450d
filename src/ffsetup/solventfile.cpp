// Reader of the ZELTA force-field file.
#include "ffsetup/solventfile.hpp"

#include <algorithm>     // for min
#include <cmath>         // for trunc, isfinite
#include <cstddef>       // for size_t
#include <span>          // for span
#include <string_view>   // for string_view
#include <utility>       // for move

#include "common/error.hpp"       // for InputError, StopError, at_line, nonfinite_text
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
// `dest` (3 per triple) record by record, so that memory grows with what the
// file holds rather than with what its count promises.  `terms` names the
// block's entries in the message of a file that ends inside it.  Returns the
// line of the block's first record.
long read_triples(FreeReader& in, int groups, int count, const char* terms, std::vector<int>& dest) {
    const long first = in.line() + 1;
    dest.clear();
    if (count <= 0) {
        in.skip();  // the empty block still takes one record
        return first;
    }
    const std::size_t total = 3 * static_cast<std::size_t>(count);
    const std::size_t per_record = 3 * static_cast<std::size_t>(groups);
    while (dest.size() < total) {
        if (in.at_end()) {
            throw InputError(at_line(in.name(), in.line() + 1,
                                     "the file ends after " + std::to_string(dest.size() / 3) +
                                         " of the " + std::to_string(count) + " " + terms));
        }
        const std::size_t n = std::min(per_record, total - dest.size());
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

// A count of the counts entry (item k): negative counts are refused.
int term_count(const FreeReader& in, std::size_t k, const char* what) {
    const int n = in.integer(k);
    if (n < 0) {
        throw InputError(
            at_line(in.name(), in.item_line(k), std::string(what) + " " + std::to_string(n) + " is negative"));
    }
    return n;
}

// Everything after the header and the charge-model record: atoms, counts,
// terms, strengths, charge scaling and the count report.  Every list grows
// entry by entry as the file gives it.
void read_body(FreeReader& in, const ElementTables& tab, int nat, double qscale, Molecule& mol,
               FFData& ff, std::ostream& out) {
    mol.nat = nat;
    mol.at.clear();
    mol.xyz.clear();
    mol.q.clear();
    mol.imass.clear();
    mol.atom_line.clear();
    for (int i = 0; i < nat; ++i) {
        in.entry("atom entry", i + 1, nat);
        in.read(6);
        const int z = in.integer(0);
        if (z < 1 || z > c_nelem) {
            throw InputError(
                at_line(in.name(), in.line(), outside("element number", z, 1, c_nelem)));
        }
        mol.at.push_back(z);
        for (std::size_t k = 1; k <= 3; ++k) {
            mol.xyz.push_back(in.real(k));
        }
        mol.q.push_back(in.real(4));
        mol.imass.push_back(in.integer(5));
        mol.atom_line.push_back(in.item_line(0));
    }
    in.end_entry();

    ff = FFData{};
    in.read(5);
    ff.nbond = term_count(in, 0, "bond count");
    ff.nangl = term_count(in, 1, "angle count");
    ff.ntors = term_count(in, 2, "torsion count");
    ff.nhb = term_count(in, 3, "hydrogen- and halogen-bond count");
    ff.nnci = in.integer(4);  // 0 or less: an empty block of one record
    if (ff.nbond > c_maxFFTerms || ff.nangl > c_maxFFTerms || ff.ntors > c_maxFFTerms) {
        throw StopError("too many FF terms");
    }
    const auto count = [](int n) { return static_cast<std::size_t>(std::max(n, 0)); };

    for (int i = 0; i < ff.nbond; ++i) {
        in.entry("bond entry", i + 1, ff.nbond);
        in.read(5);
        for (std::size_t k = 0; k < 2; ++k) {
            ff.bondat.push_back(in.integer(k));
            check_atom(in, in.line(), ff.bondat.back(), nat);
        }
        for (std::size_t k = 0; k < 3; ++k) {
            ff.bondpar.push_back(in.real(2 + k));
        }
    }

    for (int i = 0; i < ff.nangl; ++i) {
        in.entry("angle entry", i + 1, ff.nangl);
        in.read(5);
        for (std::size_t k = 0; k < 3; ++k) {
            ff.anglat.push_back(in.integer(k));
            check_atom(in, in.line(), ff.anglat.back(), nat);
        }
        ff.anglpar.push_back(in.real(3));
        ff.anglpar.push_back(in.real(4));
    }

    for (int i = 0; i < ff.ntors; ++i) {
        in.entry("torsion entry", i + 1, ff.ntors);
        ff.torsat.resize(FFData::c_torsStride * (static_cast<std::size_t>(i) + 1), 0);
        ff.torspar.resize(FFData::c_torsParStride * (static_cast<std::size_t>(i) + 1), 0.0);
        int* ta = &ff.torsat[6 * static_cast<std::size_t>(i)];
        double* tp = &ff.torspar[14 * static_cast<std::size_t>(i)];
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
    in.end_entry();
    for (std::size_t i = 0; i < count(ff.ntors); ++i) {
        for (int m = 1; m <= ff.torsat[6 * i + 4]; ++m) {
            ff.torspar[14 * i + 3 * m] = ff.torspar[14 * i + 3 * m] * c_pi;
        }
    }

    if (ff.nhb > 0) {
        const long first = read_triples(in, 6, ff.nhb, "hydrogen- and halogen-bond terms", ff.hbat);
        ff.hbfac.assign(FFData::c_hbFacStride * count(ff.nhb), 0.0);
        const std::vector<int>& at = mol.at;
        const std::vector<double>& q = mol.q;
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

    const long first = read_triples(in, 8, ff.nnci, "non-covalent pairs", ff.nciat);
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

    for (double& qi : mol.q) {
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

namespace {

// The atom count of a file must be positive.
void check_atom_count(const FreeReader& in, int nat) {
    if (nat < 0) {
        throw InputError(
            at_line(in.name(), in.item_line(0), "atom count " + std::to_string(nat) + " is negative"));
    }
    if (nat == 0) {
        throw InputError(at_line(in.name(), in.item_line(0), "atom count 0: the molecule has no atom"));
    }
}

}  // namespace

int rdsolvff0(const std::string& file) {
    FreeReader in(file, file);
    in.read(1);
    const int nat = in.integer(0);
    check_atom_count(in, nat);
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
    // The scanner's own digit arithmetic turns an exponent such as 1E999
    // into Infinity (and 0E999 into NaN).
    for (int k = 1; k < std::min(n, 3); ++k) {
        if (!std::isfinite(values[static_cast<std::size_t>(k)])) {
            throw InputError(at_line(file, 1,
                                     (k == 1 ? "the charge scale is " : "the density is ") +
                                         std::string(nonfinite_text(values[static_cast<std::size_t>(k)]))));
        }
    }
    const double qscale = n >= 2 ? values[1] : 0.0;
    mol.density = n >= 3 ? values[2] : 0.0;
    if (n == 3 && values[2] < 0.0) {
        out << list_write({"taking solvent density from file ", values[2]});
    }

    echo_charge_model(in, "                            intramolecular solvent FF:", out);
    read_body(in, tab, first, qscale, mol, ff, out);
}

void rdsolv(const ElementTables& tab, std::vector<double>& q, FFData& ff, std::ostream& out) {
    const std::string file = "solvent";
    FreeReader in(file, file);
    in.read(2);
    const int nat = in.integer(0);
    check_atom_count(in, nat);
    const double qscale = in.real(1);
    echo_charge_model(in, "                             intramolecular solute FF:", out);
    Molecule mol;
    read_body(in, tab, nat, qscale, mol, ff, out);
    q = std::move(mol.q);
}

}  // namespace kevra
