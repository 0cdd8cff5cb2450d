// The comparisons through the rmsd program.
#include "compare/heavyrmsd.hpp"

#include <algorithm>         // for find
#include <cmath>             // for sqrt
#include <filesystem>        // for remove
#include <initializer_list>  // for initializer_list
#include <limits>            // for numeric_limits
#include <vector>            // for vector

#include "common/error.hpp"        // for FileError
#include "common/freeformat.hpp"    // for FreeReader, is_missing
#include "common/ftn_format.hpp"    // for FtnFormat
#include "common/shellcommand.hpp"  // for run_shell_command, not_written_by
#include "common/stopsignals.hpp"   // for RemoveOnStop
#include "common/units.hpp"         // for c_angstromPerBohr
#include "common/workfile.hpp"      // for prepare_work_file, write_work_file
#include "structio/coordfile.hpp"   // for require_coord_field
#include "structio/elements.hpp"   // for asym
#include "structio/worknames.hpp"  // for getname1, c_rmsdScratch1, c_rmsdResult, ...

namespace kevra {

namespace {

// The fixed command compares the scratch pair that is written here.
static_assert(names_work_file(c_rmsdScratchCommand, c_rmsdScratch1) &&
              names_work_file(c_rmsdScratchCommand, c_rmsdScratch2));

/// Removes the named work file when the scope ends, on every path, and when
/// a stop signal ends the program meanwhile.  The name is prepared first
/// (prepare_work_file): what stands there is removed, unless it is no regular
/// file or link, which is refused and left alone.
class RemoveOnExit {
public:
    explicit RemoveOnExit(const char* name) : name_(prepared(name)), on_stop_(name) {}
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;
    ~RemoveOnExit() {
        std::error_code ec;
        std::filesystem::remove(name_, ec);
    }

private:
    static const char* prepared(const char* name) {
        prepare_work_file(name);
        return name;
    }

    const char* name_;
    RemoveOnStop on_stop_;
};

void write_scratch(const char* file, std::span<const double> xyz, std::span<const int> at,
                   const std::vector<bool>& keep) {
    static const FtnFormat record("(3F22.12,5X,A2)");
    std::string text = "$coord\n";
    for (std::size_t a = 0; a < keep.size(); ++a) {
        if (keep[a]) {
            for (std::size_t c = 0; c < 3; ++c) {
                require_coord_field(file, xyz[3 * a + c], 22, a + 1, c + 1);
            }
            const std::string symbol = asym(at[a]);
            record.append(text, std::initializer_list<FtnValue>{xyz[3 * a], xyz[3 * a + 1], xyz[3 * a + 2],
                                                                 std::string_view(symbol)});
        }
    }
    text += "$end\n";
    write_work_file(file, text);
}

std::string right10(const std::string& name) {
    return name.size() < 10 ? std::string(10 - name.size(), ' ') + name : name;
}

}  // namespace

bool ohbonded(int nat, int a, std::span<const double> xyz, std::span<const int> at, float limit) {
    const auto ia = static_cast<std::size_t>(a);
    if (at[ia] != 1) {
        return false;
    }
    for (std::size_t b = 0; b < static_cast<std::size_t>(nat); ++b) {
        if (b == ia || at[b] != 8) {
            continue;
        }
        const double dx = xyz[3 * ia] - xyz[3 * b];
        const double dy = xyz[3 * ia + 1] - xyz[3 * b + 1];
        const double dz = xyz[3 * ia + 2] - xyz[3 * b + 2];
        const double r = double(static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz))) * c_angstromPerBohr;
        if (r < double(limit)) {
            return true;
        }
    }
    return false;
}

std::vector<bool> heavy_oh_selection(int nat, std::span<const int> at, std::span<const double> xyz1,
                                     std::span<const double> xyz2) {
    std::vector<bool> keep(static_cast<std::size_t>(nat > 0 ? nat : 0));
    for (int a = 0; a < nat; ++a) {
        keep[static_cast<std::size_t>(a)] =
            at[static_cast<std::size_t>(a)] > 2 || ohbonded(nat, a, xyz1, at) || ohbonded(nat, a, xyz2, at);
    }
    return keep;
}

double run_rmsd_command(const std::string& command) {
    // The result of an earlier run is removed here, before the command.
    const RemoveOnExit result_file(c_rmsdResult);
    // The status does not judge the run; it says why when .RMSD is missing.
    const CommandEnd end = run_shell_command(command);
    // Only a file that is not there is one that rmsd did not write; one that
    // cannot be looked at is named with its cause by the reader's open.
    if (is_missing(c_rmsdResult)) {
        throw FileError(not_written_by(c_rmsdResult, command, end));
    }
    FreeReader in(c_rmsdResult);
    in.read(1);
    return in.real_or_nonfinite(0);
}

double compare_scratch_pair(std::span<const double> xyz1, std::span<const double> xyz2,
                            std::span<const int> at, const std::vector<bool>& keep) {
    // rmsd refuses a structure file without atoms; with nothing to compare
    // the RMSD is NaN, as a fit over no atom gives it.
    if (std::find(keep.begin(), keep.end(), true) == keep.end()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const RemoveOnExit scratch1(c_rmsdScratch1);
    const RemoveOnExit scratch2(c_rmsdScratch2);
    write_scratch(c_rmsdScratch1, xyz1, at, keep);
    write_scratch(c_rmsdScratch2, xyz2, at, keep);
    return run_rmsd_command(std::string(c_rmsdScratchCommand));
}

double heavyrmsd(int nat, std::span<const int> at, std::span<const double> xyz1,
                 std::span<const double> xyz2) {
    return compare_scratch_pair(xyz1, xyz2, at, heavy_oh_selection(nat, at, xyz1, xyz2));
}

std::string heavyrmsdfile_command(int i, int j) {
    return "rmsd " + right10(getname1(i)) + "  " + right10(getname1(j)) + " >/dev/null";
}

double heavyrmsdfile(int i, int j) { return run_rmsd_command(heavyrmsdfile_command(i, j)); }

}  // namespace kevra
