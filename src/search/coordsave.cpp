// Save and restore of the user's coord file.
#include "search/coordsave.hpp"

#include <filesystem>    // for copy_file, exists, rename
#include <string>        // for string
#include <system_error>  // for error_code

#include "common/error.hpp"

namespace kevra {

namespace {
constexpr const char* c_coord = "coord";
constexpr const char* c_save = "coord.kevra_save";
}  // namespace

CoordSave::CoordSave() {
    namespace fs = std::filesystem;
    if (fs::exists(fs::symlink_status(c_save))) {
        throw UsageError(std::string(c_save) +
                         " exists (left by an earlier run?); move it back to coord or remove it. "
                         "Nothing was changed");
    }
    if (!fs::exists(c_coord)) {
        return;
    }
    std::error_code ec;
    fs::copy_file(c_coord, c_save, ec);
    if (ec) {
        throw FileError(std::string(c_save) + ": cannot write the copy of coord (" + ec.message() +
                        ")");
    }
    saved_ = true;
}

CoordSave::~CoordSave() {
    if (saved_) {
        std::error_code ec;
        std::filesystem::rename(c_save, c_coord, ec);
    }
}

void CoordSave::restore() {
    if (!saved_) {
        return;
    }
    saved_ = false;
    std::error_code ec;
    // The QM refinement puts coord back itself at the end of its report.
    if (!std::filesystem::exists(c_save, ec)) {
        return;
    }
    std::filesystem::rename(c_save, c_coord, ec);
    if (ec) {
        throw FileError(std::string(c_coord) + ": cannot restore it from " + c_save + " (" +
                        ec.message() + ")");
    }
}

}  // namespace kevra
