// Running the outside QM programs and reading their result files.
#include "qm/qmfiles.hpp"

#include <algorithm>     // for copy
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

namespace kevra::detail {

const char* quenna_command(int method) {
    switch (method) {
    case 3: return "quenna -dftb  > kevra_qm.out";
    case 4: return "quenna -mopac > kevra_qm.out";
    case 5: return "quenna -hf3c  > kevra_qm.out";
    case 6: return "quenna -tm    > kevra_qm.out";
    default: throw std::invalid_argument("qmsp: method index " + std::to_string(method));
    }
}

const char* brisko_command(int method) {
    switch (method) {
    case 3: return "brisko -dftb  > kevra_qm.out";
    case 4: return "brisko -mopac > kevra_qm.out";
    case 5: return "brisko -hf3c  > kevra_qm.out";
    case 6: return "brisko -ri    > kevra_qm.out";
    default: throw std::invalid_argument("qmopt: method index " + std::to_string(method));
    }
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
    require_written("coord", job);
    FreeReader in("coord", "coord");
    in.skip();
    std::vector<double> tmp(3 * static_cast<std::size_t>(nat));
    read_coord_block(in, nat, tmp, AtomRecords::FreeFormat);
    std::copy(tmp.begin(), tmp.end(), xyz.begin());
}

bool contains80(std::string_view record, std::string_view needle) {
    return record.substr(0, 80).find(needle) != std::string_view::npos;
}

}  // namespace kevra::detail
