// Shared test helpers: a relative-tolerance assertion with a printed diagnosis,
// and a scratch working directory for tests that read and write files.
#pragma once

#include <gtest/gtest.h>

#include <cmath>       // for std::abs, std::fmax
#include <filesystem>  // for temp_directory_path, current_path
#include <fstream>     // for ifstream, ofstream
#include <iomanip>     // for setprecision
#include <unistd.h>    // for getpid
#include <sstream>     // for ostringstream
#include <string>      // for string

namespace kevra::test {

/// Predicate formatter: passes when |actual - expected| <= tol * max(|expected|, 1).
inline ::testing::AssertionResult near_rel(const char* expected_expr, const char* actual_expr,
                                           const char* /*tol_expr*/, double expected,
                                           double actual, double tol) {
    const double diff = std::abs(actual - expected);
    const double allowed = tol * std::fmax(std::abs(expected), 1.0);
    if (diff <= allowed) {
        return ::testing::AssertionSuccess();
    }
    std::ostringstream msg;
    msg << std::setprecision(17) << actual_expr << " = " << actual << "\n  reference "
        << expected_expr << " = " << expected << "\n  difference " << diff
        << "\n  tolerance  " << allowed;
    return ::testing::AssertionFailure() << msg.str();
}

/// Reads a whole file as text ("" when it cannot be opened).
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Writes text to a file, replacing it.
inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

/// A fresh temporary directory that becomes the working directory for the
/// lifetime of the object; the previous directory is restored and the
/// temporary one removed afterwards.
class ScratchDir {
public:
    ScratchDir() : old_(std::filesystem::current_path()) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string stem = info ? std::string(info->test_suite_name()) + "." + info->name() : "t";
        for (char& c : stem) {
            if (c == '/') {
                c = '_';
            }
        }
        for (int k = 0;; ++k) {
            dir_ = std::filesystem::temp_directory_path() /
                   ("kevra-" + stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(k));
            if (std::filesystem::create_directory(dir_)) {
                break;
            }
        }
        std::filesystem::current_path(dir_);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path old_;
    std::filesystem::path dir_;
};

}  // namespace kevra::test

#define EXPECT_NEAR_REL(expected, actual, tol) \
    EXPECT_PRED_FORMAT3(::kevra::test::near_rel, expected, actual, tol)
#define ASSERT_NEAR_REL(expected, actual, tol) \
    ASSERT_PRED_FORMAT3(::kevra::test::near_rel, expected, actual, tol)
