// The ORCA job files of one structure.
#include "qm/wro.hpp"

#include <algorithm>   // for max
#include <array>       // for array
#include <optional>    // for optional, nullopt
#include <string>      // for string
#include <string_view> // for string_view

#include "common/freeformat.hpp"    // for FreeReader, is_missing
#include "common/ftn_format.hpp"    // for FtnFormat, ftn
#include "common/units.hpp"         // for c_angstromPerBohrSingle
#include "common/workfile.hpp"      // for write_work_file
#include "structio/elements.hpp"    // for c_elemnt
#include "structio/worknames.hpp"   // for c_orcaGeometry, names_work_file

namespace kevra {

namespace {

/// The last record of the input: the geometry file and its charge and
/// multiplicity.
constexpr const char* c_xyzfileRecord = "('* xyzfile',2I4,' ORCA.XYZ')";
static_assert(names_work_file(c_xyzfileRecord, c_orcaGeometry));

}  // namespace

std::optional<int> read_optional_int(const char* file) {
    if (is_missing(file)) {
        return std::nullopt;
    }
    FreeReader in(file, file);
    in.read(1);
    return in.integer(0);
}

void check_orca_user_files() {
    static_cast<void>(read_optional_int(c_chargeFile));
    static_cast<void>(read_optional_int(c_unpairedFile));
}

void wro(const std::string& file, int nat, std::span<const double> xyz, std::span<const int> at,
         int method, double acc) {
    const int charge = read_optional_int(c_chargeFile).value_or(0);
    long sum = 0;
    int heaviest = 0;
    for (int i = 0; i < nat; ++i) {
        sum += at[i];
        heaviest = std::max(heaviest, at[i]);
    }
    const long electrons = sum - charge;
    const int unpaired = read_optional_int(c_unpairedFile).value_or(electrons % 2 != 0 ? 1 : 0);
    const int multiplicity = unpaired + 1;

    std::string inp;
    // An accuracy of exactly 0 counts as a tight optimisation and exactly the
    // single-precision 0.99 as a loose one, so every job gets a record.
    const double loose_bound = double(0.99f);
    if (acc < 0.0) {
        inp += "! loosescf smallprint printgap nopop\n";
    } else if (acc < loose_bound) {
        inp += "! opt smallprint printgap nopop\n";
    } else {
        inp += "! looseopt smallprint printgap nopop\n";
    }
    if (method == 1) {
        inp += "! hf-3c\n";
    } else {
        inp += "! revpbe d3 sv(p) grid2 sv/j rijonx\n"
               "%method\n"
               " d3a1 0.35\n"
               " d3a2 5.6 \n"
               " d3s8 3.0 \n"
               "end\n";
    }
    if (heaviest > 36) {
        inp += "%scf\n"
               " guess hueckel\n"
               "end\n";
    }

    const FtnFormat atom_record("(A2,5X,3F18.12)");
    std::string geom;
    for (int i = 0; i < nat; ++i) {
        // Element numbers lie in 1..107; anything else prints the placeholder.
        const std::string_view sym = at[i] >= 1 && at[i] <= c_nelemnt ? c_elemnt[at[i] - 1] : "xx";
        const std::array<FtnValue, 4> rec = {sym, xyz[3 * i] * c_angstromPerBohrSingle,
                                             xyz[3 * i + 1] * c_angstromPerBohrSingle,
                                             xyz[3 * i + 2] * c_angstromPerBohrSingle};
        atom_record.append(geom, rec);
    }
    write_work_file(c_orcaGeometry, geom);

    inp += ftn(c_xyzfileRecord, {charge, multiplicity});
    write_work_file(file, inp);
}

}  // namespace kevra
