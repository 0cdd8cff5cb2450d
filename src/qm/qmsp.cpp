// QM single point through ORCA (methods 1, 2) or quenna (methods 3 to 6).
#include "qm/qmsp.hpp"

#include <string>     // for string, getline
#include <vector>     // for vector

#include "common/error.hpp"         // for InputError, at_line
#include "common/freeformat.hpp"    // for FreeReader
#include "common/shellcommand.hpp"  // for end_cause
#include "qm/methods.hpp"           // for QmMethod, QmInterface
#include "qm/qmfiles.hpp"           // for refinement_method, run_qm_command, remove_stale, ...
#include "qm/wro.hpp"               // for wro
#include "structio/coordfile.hpp"   // for wrc
#include "structio/scanner.hpp"     // for readl
#include "structio/worknames.hpp"   // for c_coordFile, c_orcaInput, c_qmOutput, ...

namespace kevra {

namespace {

constexpr const char* c_orcaOut = c_qmOutput;
constexpr const char* c_energyRecord = "FINAL SINGLE POINT ENERGY";

/// The energy of ORCA's output: the last number of the first record that
/// holds the energy text within its first 80 columns.
double read_orca_energy(const detail::QmJob& job) {
    detail::require_written(c_orcaOut, job);
    FreeReader in(c_orcaOut, c_orcaOut);
    std::string rec;
    while (in.next_record(rec)) {
        if (!detail::contains80(rec, c_energyRecord)) {
            continue;
        }
        // The record is scanned as a text of 80 columns: cut or blank-filled.
        std::vector<double> values;
        const int count = readl(rec, values, 80);
        if (count < 1) {
            throw InputError(at_line(c_orcaOut, in.line(),
                                     "no number in the \"FINAL SINGLE POINT ENERGY\" record"));
        }
        return values[count - 1];
    }
    // The shell makes the output file before the command runs, so a job that
    // never ran shows here: then the command and how it ended say why.
    const std::string cause = end_cause(job.end);
    if (!cause.empty()) {
        throw InputError(std::string(c_orcaOut) +
                         ": no \"FINAL SINGLE POINT ENERGY\" record written by \"" + job.command +
                         "\" (" + cause + ")");
    }
    throw InputError(std::string(c_orcaOut) +
                     ": no \"FINAL SINGLE POINT ENERGY\" record (the ORCA job gave no energy)");
}

}  // namespace

void qmsp(int nat, std::span<const int> at, std::span<const double> xyz, int method, double& e,
          std::ostream& /*out*/) {
    const QmMethod& m = detail::refinement_method(method, "qmsp");
    if (m.interface == QmInterface::Orca) {
        wro(c_orcaInput, nat, xyz, at, method, -1.0);
        // run_qm_command removes the output of an earlier job first.
        e = read_orca_energy(detail::run_qm_command(m.single_point));
        return;
    }
    wrc(c_coordFile, nat, xyz, at);
    detail::remove_stale(c_quennaResult);
    e = detail::read_energy_file(c_quennaResult, detail::run_qm_command(m.single_point));
}

}  // namespace kevra
