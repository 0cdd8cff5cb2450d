// The rmsd program: read two structures, superimpose, report.
#include "compare/main_rmsd.hpp"

#include <array>    // for array
#include <vector>   // for vector

#include "common/error.hpp"       // for UsageError, ExitStatus
#include "common/ftn_format.hpp"  // for list_write, ftn
#include "common/workfile.hpp"    // for write_work_file
#include "compare/in_out.hpp"     // for tmolrd
#include "compare/ls_rmsd.hpp"    // for rmsd, SvdNoConvergence
#include "structio/worknames.hpp"  // for c_rmsdResult

namespace kevra {

namespace {

constexpr int c_fatal = static_cast<int>(ExitStatus::Fatal);

}  // namespace

int main_rmsd(std::span<const std::string> args, std::ostream& out) {
    out << list_write({"  all atom best-fit RMSD (Kabsch): Using Quaternions to Calculate RMSD"});
    out << list_write({"  E. A. Coutsias, C. Seok, K. A. Dill J. Comput. Chem.,2004,25,1849-1857"});
    out << list_write({"  DOI:10.1002/jcc.20110"});
    out << list_write({" "});

    const std::string name1 = args.size() > 0 ? args[0] : std::string();
    const std::string name2 = args.size() > 1 ? args[1] : std::string();
    const auto blank = [](const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; };
    if (blank(name1) || blank(name2)) {
        throw UsageError("usage: rmsd <structure file 1> <structure file 2>");
    }

    std::vector<double> coord1;
    std::vector<double> coord2;
    int num1 = 0;
    int num2 = 0;
    tmolrd(coord1, num1, name1, out);
    tmolrd(coord2, num2, name2, out);

    if (num1 != num2) {
        out << list_write({"Error:"});
        out << list_write({"Number of atoms in ", name1, " and ", name2, " are different.", num1, num2});
        return c_fatal;
    }

    Mat3 u{};
    std::array<double, 3> center1{};
    std::array<double, 3> center2{};
    double result = 0.0;
    std::vector<double> g;
    try {
        // The second file's structure is the first set of the fit.
        rmsd(num1, coord2, coord1, 1, u, center2, center1, result, false, g);
    } catch (const SvdNoConvergence& e) {
        out << list_write({e.what()});
        return c_fatal;
    }

    out << list_write({"RMSD (Angstroem) = ", result});
    // The result file only once the report is out: a run whose standard
    // output failed claims no result.
    out.flush();

    write_work_file(c_rmsdResult, ftn("(F10.6)", {result}));
    return 0;
}

}  // namespace kevra
