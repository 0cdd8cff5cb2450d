// Duplicate removal, ordered list and work-file clean-up of the force-field ensemble.
#include "search/ffensemble.hpp"

#include <algorithm>   // for copy
#include <array>       // for array
#include <cmath>       // for abs, exp, log
#include <cstddef>     // for size_t
#include <filesystem>  // for directory_iterator, remove
#include <string>      // for string
#include <system_error>  // for error_code
#include <vector>      // for vector

#include "common/error.hpp"
#include "common/freeformat.hpp"
#include "common/ftn_format.hpp"
#include "common/units.hpp"
#include "geomutil/axis.hpp"
#include "search/ensemble_utils.hpp"
#include "search/options.hpp"
#include "structio/coordfile.hpp"
#include "structio/worknames.hpp"

namespace kevra {

void mark_ff_duplicates(int n, std::span<const double> ecnf, std::span<const double> rot,
                        std::span<int> dbl, const FileRmsd* enan_rmsd) {
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j < i; ++j) {
            const double de = (ecnf[i] - ecnf[j]) * c_kcalPerHartree;
            if (equalrot(i, j, c_ffRotThreshold, rot) && std::abs(de) < c_ffEnergyThreshold) {
                if (enan_rmsd == nullptr) {
                    dbl[i] = 1;
                } else if ((*enan_rmsd)(i, j) < c_enanRmsdThreshold) {
                    dbl[i] = 1;
                }
            }
        }
    }
}

int collect_unique(int n, int nat, std::span<const double> ecnf, std::span<const double> rot,
                   std::span<const int> dbl, std::span<double> de, std::span<double> xyznew) {
    const std::size_t per = 3 * static_cast<std::size_t>(nat);
    std::vector<double> xyz(per);
    int m = 0;
    for (int i = 0; i <= n; ++i) {
        if (i != 0 && rot[3 * static_cast<std::size_t>(i)] < 0.0) {
            continue;
        }
        const std::string name = getname1(i);
        read_structure(name, nat, xyz);
        std::filesystem::remove(name);
        if (dbl[i] == 0) {
            ++m;
            de[m] = (ecnf[i] - ecnf[0]) * c_kcalPerHartree;
            std::copy(xyz.begin(), xyz.end(), xyznew.begin() + per * m);
        }
    }
    return m;
}

// Each conformer's Boltzmann weight is taken relative to de[1], the lowest entry when de is
// ascending, so z starts at 1 for u = 1. The free energy is g = -RT ln z with the fixed 298.15 K
// constant. `tboltz` only labels the printed line and never enters the sum. Example: two
// conformers with equal energies give z = 2 and g = -0.5925 * ln 2, about -0.411 kcal/mol.
OrderedListStats write_ordered_list(int n, std::span<const double> de, double tboltz,
                                    double ecut, std::ostream& out) {
    const std::string frame(51, '=');
    std::string text = std::string(c_emptyLine);
    text += list_write({frame});
    text += list_write({"============= ordered conformer list =============="});
    text += list_write({frame});
    text += list_write({"written to <scoord.nnn> "});
    text += list_write({"dE=0 corresponds to the input structure"});
    const FtnFormat line("(I4,' dE (kcal):',F10.2)");
    OrderedListStats stats;
    double z = 0.0;
    for (int u = 1; u <= n; ++u) {
        line.append(text, std::vector<FtnValue>{u, de[u]});
        const double x = de[u] - de[1];
        z += std::exp(-c_invRt298 * x);
        // With ecut = 10, stats.m counts the conformers within 30 kcal/mol of the lowest. The
        // lowest one counts itself whenever ecut > 0.
        if (x < 3.0 * ecut) {
            ++stats.m;
        }
    }
    stats.g = -c_rt298 * std::log(z);
    text += ftn("(/,'conformational free energy at',F8.2,' K (kcal) : ',F8.3)", {tboltz, stats.g});
    text += std::string(c_emptyLine);
    // The whole list is built in `text` first, so nothing reaches `out` if a format call throws
    // partway.
    out << text;
    return stats;
}

void remove_numbered_files(std::string_view stem, long above) {
    namespace fs = std::filesystem;
    // Whether the digits after the stem give a number greater than `above`.
    auto beyond = [&](std::string_view digits) {
        // Leading zeros are dropped, so "scoord.007" reads as 7. All zeros leave an empty view,
        // which gives 0.
        const std::size_t lead = digits.find_first_not_of('0');
        digits = lead == std::string_view::npos ? std::string_view() : digits.substr(lead);
        // 18 digits stay below 10^18. Longer numbers are not formed at all and count as beyond any
        // `above`.
        if (digits.size() > 18) {
            return true;
        }
        long number = 0;
        for (const char c : digits) {
            number = number * 10 + (c - '0');
        }
        return number > above;
    };
    // The paths are collected before anything is deleted, because removing entries while a
    // directory_iterator walks the directory leaves unspecified whether they are still visited.
    std::vector<fs::path> doomed;
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        // Work files are regular files; a directory of that name is the user's.
        std::error_code ec;
        // The name test runs first, so `beyond` only sees names that is_numbered_name accepted and
        // whose tail after the stem is the digits. Example with above = 5: "scoord.12" goes,
        // "scoord.05" stays.
        if (is_numbered_name(name, stem) &&
            (above < 0 || beyond(std::string_view(name).substr(stem.size()))) &&
            entry.is_regular_file(ec)) {
            doomed.push_back(entry.path());
        }
    }
    for (const fs::path& p : doomed) {
        std::error_code ec;
        // A file that is already gone by now is not an error for the error_code form of remove.
        // The first real failure throws, and later paths in the list stay on disk.
        fs::remove(p, ec);
        if (ec) {
            throw FileError(printable(p.filename().string()) + ": cannot remove (" +
                            errno_text(ec.value()) + ")");
        }
    }
}

void read_structure(const std::string& file, int nat, std::span<double> xyz) {
    FreeReader in(file, file);
    in.skip();
    // xyz must hold 3 * nat doubles. The reader is released on return, so the file is closed
    // before the caller deletes it.
    read_coord_block(in, nat, xyz, AtomRecords::FreeFormat);
}

void axis_into(int nat, std::span<const int> at, std::span<double> xyz, std::vector<double>& rot,
               int k) {
    std::array<double, 3> m{};
    axis(nat, at, xyz, m);
    // Writing slot k replaces whatever it held, including a negative first moment that
    // collect_unique would treat as a failed structure. rot must hold at least 3 * (k + 1) values.
    rot[3 * static_cast<std::size_t>(k)] = m[0];
    rot[3 * static_cast<std::size_t>(k) + 1] = m[1];
    rot[3 * static_cast<std::size_t>(k) + 2] = m[2];
}

}  // namespace kevra
