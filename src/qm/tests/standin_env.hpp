// Test support for the QM interface: a scratch working directory with the QM
// stand-ins of tests/standins first on PATH, and the stand-ins' call log.
#pragma once

#include <gtest/gtest.h>

#include <cmath>       // for sqrt
#include <cstdlib>     // for getenv, setenv, unsetenv
#include <filesystem>  // for path, permissions
#include <span>        // for span
#include <sstream>     // for istringstream
#include <string>      // for string
#include <vector>      // for vector

#include "testasserts.hpp"  // for ScratchDir, read_file, write_file

namespace kevra::test {

/// tests/standins of the source tree, found from this library's fixture folder.
inline std::filesystem::path standin_dir(const std::filesystem::path& test_data) {
    return test_data.parent_path().parent_path().parent_path().parent_path() / "tests" /
           "standins";
}

/// The stand-ins' energy of a structure (Bohr): -40 + 0.001 * sum of pair distances.
inline double standin_energy(std::span<const double> xyz) {
    const std::size_t n = xyz.size() / 3;
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            const double dx = xyz[3 * i] - xyz[3 * j];
            const double dy = xyz[3 * i + 1] - xyz[3 * j + 1];
            const double dz = xyz[3 * i + 2] - xyz[3 * j + 2];
            s += std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    return -40.0 + 0.001 * s;
}

/// The stand-ins' "optimisation": the structure shrunk by 0.9 towards its centroid.
inline std::vector<double> standin_shrink(std::span<const double> xyz) {
    const std::size_t n = xyz.size() / 3;
    double c[3] = {0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) {
            c[k] += xyz[3 * i + k];
        }
    }
    std::vector<double> out(xyz.begin(), xyz.end());
    for (std::size_t i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) {
            out[3 * i + k] = c[k] / double(n) + 0.9 * (xyz[3 * i + k] - c[k] / double(n));
        }
    }
    return out;
}

/// A scratch working directory with `dirs` put first on PATH (the scratch
/// directory itself first of all, for per-test scripts), restored afterwards;
/// KEVRA_STANDIN_FAIL is cleared.
class StandinEnv {
public:
    explicit StandinEnv(const std::vector<std::filesystem::path>& dirs) {
        const char* old = std::getenv("PATH");
        old_path_ = old ? old : "";
        std::string path = scratch_.path().string();
        for (const auto& d : dirs) {
            path += ":" + d.string();
        }
        path += ":" + old_path_;
        ::setenv("PATH", path.c_str(), 1);
        ::unsetenv("KEVRA_STANDIN_FAIL");
        ::unsetenv("KEVRA_STANDIN_LOG");
    }
    StandinEnv(const StandinEnv&) = delete;
    StandinEnv& operator=(const StandinEnv&) = delete;
    ~StandinEnv() {
        ::setenv("PATH", old_path_.c_str(), 1);
        ::unsetenv("KEVRA_STANDIN_FAIL");
    }

    /// Selects a failure of the stand-ins: "empty" or "nonumber"; "" for none.
    static void fail(const char* mode) { ::setenv("KEVRA_STANDIN_FAIL", mode, 1); }

    /// The command lines the stand-ins logged, one per run.
    static std::vector<std::string> log() {
        std::istringstream in(read_file("standin.log"));
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) {
            lines.push_back(l);
        }
        return lines;
    }

    /// Writes an executable shell script into the scratch directory (first on PATH).
    static void script(const std::string& name, const std::string& body) {
        write_file(name, "#!/bin/sh\n" + body);
        std::filesystem::permissions(name, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
    }

    const std::filesystem::path& path() const { return scratch_.path(); }

private:
    ScratchDir scratch_;
    std::string old_path_;
};

}  // namespace kevra::test
