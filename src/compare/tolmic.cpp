// The tolmic program.
#include "compare/tolmic.hpp"

#include <vector>  // for vector

#include "common/error.hpp"         // for StopError, UsageError, InputError, FileError, at_line
#include "common/freeformat.hpp"    // for is_missing
#include "common/ftn_format.hpp"    // for list_write
#include "compare/heavyrmsd.hpp"    // for compare_scratch_pair
#include "structio/coordfile.hpp"   // for rd0, rd

namespace kevra {

namespace tolmic {

double heavyrmsd(int count, std::span<const double> xyz1, std::span<const double> xyz2,
                 std::span<const int> at) {
    std::vector<bool> keep(static_cast<std::size_t>(count > 0 ? count : 0));
    for (std::size_t a = 0; a < keep.size(); ++a) {
        keep[a] = at[a] > 2;
    }
    return compare_scratch_pair(xyz1, xyz2, at, keep);
}

}  // namespace tolmic

namespace {

/// rd0 of a file that must exist and hold atoms.
int count_atoms(const std::string& file) {
    if (is_missing(file)) {
        throw FileError(printable(file) + ": no such file");
    }
    const int n = rd0(file);
    if (n == 0) {
        throw InputError(printable(file) + ": no atom record (a record of three numbers)");
    }
    return n;
}

}  // namespace

int main_tolmic(std::span<const std::string> args, std::ostream& out) {
    auto blank = [](const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; };
    if (args.size() < 2 || blank(args[0]) || blank(args[1])) {
        throw UsageError("usage: tolmic <coord file 1> <coord file 2>");
    }
    const std::string& a1 = args[0];
    const std::string& a2 = args[1];

    const int n1 = count_atoms(a1);
    const int n2 = count_atoms(a2);
    if (n1 != n2) {
        throw StopError("# atoms differ");
    }
    const auto n = static_cast<std::size_t>(n1);
    std::vector<double> xyz1(3 * n);
    std::vector<double> xyz2(3 * n);
    // 0 marks an atom whose symbol neither file gives in a form rd reads.
    std::vector<int> at(n, 0);
    rd(false, a1, n1, xyz1, at, out);
    rd(false, a2, n1, xyz2, at, out);
    // Atom k stands on record k + 2 of both files (rd reads one record per atom).
    for (std::size_t k = 0; k < n; ++k) {
        if (at[k] == 0) {
            const std::string other = a2 == a1 ? std::string() : " nor in " + a2;
            throw InputError(at_line(a1, static_cast<long>(k) + 2,
                                     "atom " + std::to_string(k + 1) + ": element symbol not recognised" +
                                         other + " (symbols are read in all lower or all upper case)"));
        }
    }

    const double result = tolmic::heavyrmsd(n1, xyz1, xyz2, at);
    out << list_write({"heavy atom RMSD (Angstroem): ", result});
    return 0;
}

}  // namespace kevra
