// QM geometry optimisation through ORCA (methods 1, 2) or brisko (methods 3 to 6).
#include "qm/qmopt.hpp"

#include <algorithm>  // for copy
#include <string>     // for string
#include <string_view>  // for string_view
#include <vector>     // for vector

#include "common/error.hpp"        // for InputError
#include "common/freeformat.hpp"   // for FreeReader
#include "qm/methods.hpp"          // for QmMethod, QmInterface
#include "qm/qmfiles.hpp"          // for refinement_method, run_qm_command, remove_stale, ...
#include "qm/wro.hpp"              // for wro
#include "structio/coordfile.hpp"  // for wrc
#include "structio/worknames.hpp"  // for c_coordFile, c_orcaInput, c_orcaEngrad, ...

namespace kevra {

namespace {

// ORCA names its energy-and-gradient file after the input: <input>.engrad.
static_assert(std::string_view(c_orcaEngrad).starts_with(c_orcaInput) &&
              std::string_view(c_orcaEngrad).substr(std::string_view(c_orcaInput).size()) == ".engrad");

/// Scans ORCA's energy-and-gradient file for the energy and the final
/// geometry.  `xyz` and `e` change only when both blocks were found.
void read_engrad(int nat, std::span<double> xyz, double& e, const detail::QmJob& job) {
    detail::require_written(c_orcaEngrad, job);
    FreeReader in(c_orcaEngrad, c_orcaEngrad);
    std::vector<double> geom(xyz.size());
    double energy = 0.0;
    bool have_energy = false;
    bool have_geom = false;
    std::string rec;
    std::string last;
    while (in.next_record(rec)) {
        last = rec;
        if (detail::contains80(rec, "# The current total energy in Eh")) {
            if (!in.next_record(last)) {
                break;
            }
            in.read(1);
            energy = in.real(0);
            have_energy = true;
        }
        if (detail::contains80(last, "# The atomic numbers and")) {
            std::string skipped;
            if (!in.next_record(skipped)) {
                break;
            }
            for (int i = 0; i < nat; ++i) {
                in.read(4);
                static_cast<void>(in.integer(0));  // the atomic number must read as one
                for (int k = 0; k < 3; ++k) {
                    geom[3 * i + k] = in.real(k + 1);
                }
            }
            have_geom = true;
        }
    }
    if (!have_energy) {
        throw InputError(std::string(c_orcaEngrad) +
                         ": no \"# The current total energy in Eh\" block (the ORCA job gave no energy)");
    }
    if (!have_geom) {
        throw InputError(std::string(c_orcaEngrad) +
                         ": no \"# The atomic numbers and\" block (the ORCA job gave no geometry)");
    }
    std::copy(geom.begin(), geom.end(), xyz.begin());
    e = energy;
}

}  // namespace

void qmopt(int nat, std::span<const int> at, std::span<double> xyz, int method, double acc,
           double& e, std::ostream& /*out*/) {
    const QmMethod& m = detail::refinement_method(method, "qmopt");
    if (m.interface == QmInterface::Orca) {
        wro(c_orcaInput, nat, xyz, at, method, acc);
        detail::remove_stale(c_orcaEngrad);
        const detail::QmJob job = detail::run_qm_command(m.optimisation);
        read_engrad(nat, xyz.first(3 * static_cast<std::size_t>(nat)), e, job);
        return;
    }
    wrc(c_coordFile, nat, xyz, at);
    detail::remove_stale(c_quennaResult);
    const detail::QmJob job = detail::run_qm_command(m.optimisation);
    // Both results are read before either is stored, so a failure leaves the
    // caller's structure and energy as they were.
    std::vector<double> geom(xyz.begin(), xyz.begin() + 3 * static_cast<std::size_t>(nat));
    detail::read_coord_back(nat, geom, job);
    const double energy = detail::read_energy_file(c_quennaResult, job);
    std::copy(geom.begin(), geom.end(), xyz.begin());
    e = energy;
}

}  // namespace kevra
