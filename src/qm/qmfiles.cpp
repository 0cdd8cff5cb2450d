// Running the outside QM programs and reading their result files.
#include "qm/qmfiles.hpp"

#include <algorithm>     // for copy
#include <cstddef>       // for size_t
#include <filesystem>    // for remove
#include <stdexcept>     // for invalid_argument
#include <string>        // for string
#include <system_error>  // for error_code
#include <vector>        // for vector

#include "common/error.hpp"         // for FileError, errno_text
#include "common/freeformat.hpp"    // for FreeReader, is_missing
#include "common/shellcommand.hpp"  // for run_shell_command
#include "common/workfile.hpp"      // for prepare_work_file
#include "structio/coordfile.hpp"   // for read_coord_block
#include "structio/worknames.hpp"   // for c_coordFile, c_qmOutput

namespace kevra::detail {

const QmMethod& refinement_method(int method, const char* routine) {
    if (method < 1 || static_cast<std::size_t>(method) >= c_qmMethods.size()) {
        throw std::invalid_argument(std::string(routine) + ": method index " +
                                    std::to_string(method));
    }
    return c_qmMethods[static_cast<std::size_t>(method)];
}

QmJob run_qm_command(const char* command) {
    prepare_work_file(c_qmOutput);
    // The status does not judge the job; a missing or empty result is caught
    // when it is read.
    return {command, run_shell_command(command)};
}

void require_written(const char* file, const QmJob& job) {
    if (is_missing(file)) {
        throw FileError(not_written_by(file, job.command, job.end));
    }
}

void remove_stale(const char* file) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (ec) {
        throw FileError(std::string(file) + ": cannot remove the result of an earlier job (" +
                        errno_text(ec.value()) + ")");
    }
}

double read_energy_file(const char* file, const QmJob& job) {
    require_written(file, job);
    FreeReader in(file, file);
    in.read(1);
    return in.real(0);
}

void read_coord_back(int nat, std::span<double> xyz, const QmJob& job) {
    require_written(c_coordFile, job);
    FreeReader in(c_coordFile, c_coordFile);
    in.skip();
    std::vector<double> tmp(3 * static_cast<std::size_t>(nat));
    read_coord_block(in, nat, tmp, AtomRecords::FreeFormat);
    std::copy(tmp.begin(), tmp.end(), xyz.begin());
}

bool contains80(std::string_view record, std::string_view needle) {
    return record.substr(0, 80).find(needle) != std::string_view::npos;
}

}  // namespace kevra::detail
