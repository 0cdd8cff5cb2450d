// The input files of the end-to-end tests, placed in the working directory:
// the small test molecule (solvent and coord, coord as a file or as a link
// to a file in a folder of the user's), an example molecule, the structures
// that rmsd and tolmic compare; and the check that the user's coord is as
// it was placed.
#pragma once

#include <filesystem>        // for path, copy_file, create_directory, create_symlink, ...
#include <initializer_list>  // for initializer_list
#include <ostream>           // for ostream
#include <string>            // for string

#include "testasserts.hpp"  // for read_file

namespace kevra::test {

#if defined(KEVRA_E2E_DATA) && defined(KEVRA_SOURCE_DIR)  // the end-to-end tests
/// The small test molecule: tests/data/kevra.
inline const std::filesystem::path c_moleculeData = std::filesystem::path(KEVRA_E2E_DATA) / "kevra";
/// The structures that rmsd and tolmic compare: tests/data/compare.
inline const std::filesystem::path c_compareData =
    std::filesystem::path(KEVRA_E2E_DATA) / "compare";

/// Copies the files `names` of `from` into the working directory.
inline void copy_files(const std::filesystem::path& from,
                       std::initializer_list<const char*> names) {
    for (const char* name : names) {
        std::filesystem::copy_file(from / name, name);
    }
}

/// What the user's coord is: a file, or a symbolic or a hard link to a file
/// in a folder of the user's (c_linkTarget).
enum class Coord { File, Link, HardLink };

inline void PrintTo(Coord coord, std::ostream* os) {
    *os << (coord == Coord::File ? "File" : coord == Coord::Link ? "Link" : "HardLink");
}

/// Where a linked coord points.
inline const std::filesystem::path c_linkTarget = "mine/start.coord";

/// solvent and coord of `from` (the small test molecule by default), coord
/// placed as `coord` says.
inline void place_fixture(Coord coord = Coord::File,
                          const std::filesystem::path& from = c_moleculeData) {
    namespace fs = std::filesystem;
    fs::copy_file(from / "solvent", "solvent");
    if (coord == Coord::File) {
        fs::copy_file(from / "coord", "coord");
        return;
    }
    fs::create_directory(c_linkTarget.parent_path());
    fs::copy_file(from / "coord", c_linkTarget);
    if (coord == Coord::HardLink) {
        fs::create_hard_link(c_linkTarget, "coord");
    } else {
        fs::create_symlink(c_linkTarget, "coord");
    }
}

/// solvent and coord of examples/<example>.
inline void place_example(const std::string& example) {
    copy_files(std::filesystem::path(KEVRA_SOURCE_DIR) / "examples" / example,
               {"solvent", "coord"});
}

/// The two ethanol structures that rmsd and tolmic compare.
inline void place_compare_fixture() {
    copy_files(c_compareData, {"ethanol1.coord", "ethanol2.coord"});
}

/// The user's coord as it was placed: `bytes` under every name, still the
/// same link, and no save left.
inline void expect_coord_as_placed(Coord coord, const std::string& bytes) {
    namespace fs = std::filesystem;
    EXPECT_EQ(bytes, read_file("coord"));
    if (coord == Coord::Link) {
        ASSERT_TRUE(fs::is_symlink(fs::symlink_status("coord")));
        EXPECT_EQ(c_linkTarget, fs::read_symlink("coord"));
    }
    if (coord == Coord::HardLink) {
        EXPECT_EQ(bytes, read_file(c_linkTarget));
        EXPECT_TRUE(fs::equivalent("coord", c_linkTarget));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status("coord.kevra_save")));
}

/// The same, for coord placed from the small test molecule.
inline void expect_coord_as_placed(Coord coord = Coord::File) {
    expect_coord_as_placed(coord, read_file(c_moleculeData / "coord"));
}
#endif

}  // namespace kevra::test
