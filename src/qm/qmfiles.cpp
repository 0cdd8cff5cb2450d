// Running the outside QM programs and reading their result files.
#include "qm/qmfiles.hpp"

#include <algorithm>     // for copy, ranges::all_of
#include <array>         // for array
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
#include "structio/worknames.hpp"   // for c_coordFile

namespace kevra::detail {

namespace {

/// The quenna commands of methods 3, 4, 5 and 6.
constexpr std::array<const char*, 4> c_quennaCommands = {
    "quenna -dftb  > kevra_qm.out",
    "quenna -mopac > kevra_qm.out",
    "quenna -hf3c  > kevra_qm.out",
    "quenna -tm    > kevra_qm.out",
};

/// The brisko commands of methods 3, 4, 5 and 6.
constexpr std::array<const char*, 4> c_briskoCommands = {
    "brisko -dftb  > kevra_qm.out",
    "brisko -mopac > kevra_qm.out",
    "brisko -hf3c  > kevra_qm.out",
    "brisko -ri    > kevra_qm.out",
};

constexpr bool all_to_qm_output(const std::array<const char*, 4>& commands) {
    return std::ranges::all_of(commands, [](const char* c) { return redirects_to(c, c_qmOutput); });
}

// The results are read from the file the commands write.
static_assert(all_to_qm_output(c_quennaCommands) && all_to_qm_output(c_briskoCommands));

}  // namespace

const char* quenna_command(int method) {
    if (method < 3 || method > 6) {
        throw std::invalid_argument("qmsp: method index " + std::to_string(method));
    }
    return c_quennaCommands[static_cast<std::size_t>(method - 3)];
}

const char* brisko_command(int method) {
    if (method < 3 || method > 6) {
        throw std::invalid_argument("qmopt: method index " + std::to_string(method));
    }
    return c_briskoCommands[static_cast<std::size_t>(method - 3)];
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
