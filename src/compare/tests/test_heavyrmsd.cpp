// Tests of the comparisons that run rmsd, against a stand-in rmsd on PATH
// that records what it was given and leaves a chosen .RMSD.
#include "compare/heavyrmsd.hpp"

#include <algorithm>   // for count
#include <cmath>       // for isnan
#include <limits>      // for numeric_limits
#include <cstdlib>     // for getenv, setenv
#include <filesystem>  // for exists, permissions
#include <vector>      // for vector

#include "common/error.hpp"    // for FileError, InputError
#include "compare/tolmic.hpp"  // for tolmic::heavyrmsd
#include "testasserts.hpp"

namespace kevra {
namespace {

using test::read_file;
using test::write_file;

/// Ethanol in Bohr; atom 3 (0-based) is the hydroxyl hydrogen, 0.963 A from O.
const std::vector<int> c_at = {6, 6, 8, 1, 1, 1, 1, 1, 1};
const std::vector<double> c_ethanol = {-2.40, -0.30, 0.00, 0.40, 0.45, 0.00, 2.10, -1.60, 0.00,
                                       3.80,  -0.95, 0.00, -2.80, -2.33, 0.00, -3.40, 0.60, 1.66,
                                       -3.40, 0.60,  -1.66, 0.85, 1.60, 1.68, 0.85, 1.60, -1.68};

/// Runs each test in a scratch directory whose bin/ holds the stand-in rmsd
/// and stands first on PATH.
class StandInRmsd : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        old_path_ = path ? path : "";
        std::filesystem::create_directory("bin");
        set_result("  0.123457\n");
        ::setenv("PATH", (dir_.path() / "bin").string().append(":").append(old_path_).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

    /// The stand-in copies its two files to seen1/seen2, logs its arguments
    /// and writes `record` to .RMSD (nothing when `record` is null).
    void set_result(const char* record) {
        std::string script = "#!/bin/sh\necho \"$@\" > args.log\ncat \"$1\" > seen1\ncat \"$2\" > seen2\n";
        if (record) {
            script += "printf '" + std::string(record) + "' > .RMSD\n";
        }
        write_file("bin/rmsd", script);
        std::filesystem::permissions("bin/rmsd", std::filesystem::perms::owner_all);
    }

    test::ScratchDir dir_;
    std::string old_path_;
};

std::vector<double> stretched_oh() {
    // The hydroxyl hydrogen moved to 1.22 A from its oxygen.
    std::vector<double> xyz = c_ethanol;
    xyz[9] = 2.10 + 1.7 * 1.27;
    xyz[10] = -1.60 + 0.65 * 1.27;
    return xyz;
}

TEST(Ohbonded, DistanceLimit) {
    // O at the origin, H on the x axis at r Angstrom, a carbon far away.
    const struct {
        double r_angstrom;
        int element;
        bool expected;
    } cases[] = {{0.97, 1, true}, {1.09, 1, true}, {1.2, 1, false}, {0.97, 6, false}};
    for (const auto& c : cases) {
        const std::vector<int> at = {8, c.element, 6};
        const std::vector<double> xyz = {0, 0, 0, c.r_angstrom / 0.52917726, 0, 0, 0, 20, 0};
        EXPECT_EQ(c.expected, ohbonded(3, 1, xyz, at)) << c.r_angstrom << " " << c.element;
    }
    // No oxygen at all, and the oxygen itself is not a hydroxyl hydrogen.
    EXPECT_FALSE(ohbonded(2, 1, std::vector<double>{0, 0, 0, 1.8, 0, 0}, std::vector<int>{7, 1}));
    EXPECT_FALSE(ohbonded(2, 0, std::vector<double>{0, 0, 0, 1.8, 0, 0}, std::vector<int>{8, 1}));
    // tolmic's 1.0 A limit.
    EXPECT_FALSE(ohbonded(2, 1, std::vector<double>{0, 0, 0, 1.02 / 0.52917726, 0, 0},
                          std::vector<int>{8, 1}, 1.0f));
}

TEST(HeavyOhSelection, HeliumNeverLithiumAlwaysHydroxylFromEitherStructure) {
    const std::vector<int> at = {2, 3, 8, 1, 1};
    const std::vector<double> near = {9, 9, 9, 20, 0, 0, 0, 0, 0, 1.8, 0, 0, -20, 0, 0};
    std::vector<double> far = near;
    far[9] = 2.4;  // 1.27 A
    EXPECT_EQ((std::vector<bool>{false, true, true, true, false}), heavy_oh_selection(5, at, near, far));
    EXPECT_EQ((std::vector<bool>{false, true, true, true, false}), heavy_oh_selection(5, at, far, near));
    EXPECT_EQ((std::vector<bool>{false, true, true, false, false}), heavy_oh_selection(5, at, far, far));
}

TEST_F(StandInRmsd, HeavyrmsdWritesTheSameAtomsToBothFilesAndCleansUp) {
    const std::vector<double> second = stretched_oh();
    EXPECT_EQ(0.123457, heavyrmsd(9, c_at, c_ethanol, second));
    EXPECT_EQ("tmpcoord1 tmpcoord2\n", read_file("args.log"));
    EXPECT_EQ("$coord\n"
              "       -2.400000000000       -0.300000000000        0.000000000000     C \n"
              "        0.400000000000        0.450000000000        0.000000000000     C \n"
              "        2.100000000000       -1.600000000000        0.000000000000     O \n"
              "        3.800000000000       -0.950000000000        0.000000000000     H \n"
              "$end\n",
              read_file("seen1"));
    EXPECT_EQ("$coord\n"
              "       -2.400000000000       -0.300000000000        0.000000000000     C \n"
              "        0.400000000000        0.450000000000        0.000000000000     C \n"
              "        2.100000000000       -1.600000000000        0.000000000000     O \n"
              "        4.259000000000       -0.774500000000        0.000000000000     H \n"
              "$end\n",
              read_file("seen2"));
    for (const char* gone : {"tmpcoord1", "tmpcoord2", ".RMSD"}) {
        EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
    }
}

TEST_F(StandInRmsd, TolmicDropsEveryHydrogen) {
    EXPECT_EQ(0.123457, tolmic::heavyrmsd(9, c_ethanol, stretched_oh(), c_at));
    const std::string seen1 = read_file("seen1");
    EXPECT_EQ(5, std::count(seen1.begin(), seen1.end(), '\n'));  // $coord, C, C, O, $end
    EXPECT_EQ(std::string::npos, read_file("seen2").find('H'));
}

TEST_F(StandInRmsd, StaleOrEmptyResultIsAnError) {
    // A .RMSD from an earlier run must not be taken for this one.
    write_file(".RMSD", "  9.999999\n");
    set_result(nullptr);
    try {
        heavyrmsd(9, c_at, c_ethanol, c_ethanol);
        ADD_FAILURE() << "stale .RMSD read";
    } catch (const FileError& e) {
        EXPECT_EQ(0u, std::string(e.what()).find(".RMSD: not written")) << e.what();
    }
    set_result("");
    EXPECT_THROW(heavyrmsdfile(1, 2), InputError);
    for (const char* gone : {"tmpcoord1", "tmpcoord2", ".RMSD"}) {
        EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
    }
}

// Only a .RMSD that is not there is one that rmsd did not write; what stands
// there but cannot be read is named with its cause.
TEST(RunRmsdCommand, AResultThatCannotBeReadIsNotAMissingOne) {
    const struct {
        const char* what;
        const char* command;  ///< leaves what the case is about at .RMSD
        const char* message;
    } cases[] = {
        {"nothing", "true", ".RMSD: not written by \"true\""},
        {"a link to nothing", "ln -s nowhere .RMSD",
         ".RMSD: not written by \"ln -s nowhere .RMSD\""},
        {"a loop of links", "ln -s .RMSD .RMSD",
         ".RMSD: cannot open (Too many levels of symbolic links)"},
        {"a directory", "mkdir .RMSD", ".RMSD: cannot open (a directory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::ScratchDir dir;
        try {
            (void)run_rmsd_command(c.command);
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            EXPECT_STREQ(c.message, e.what());
        }
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(".RMSD")));
    }
}

TEST_F(StandInRmsd, NonFiniteResultsAreReadBack) {
    // rmsd writes the RMSD of no atoms as NaN; a free-format read takes it.
    set_result("       NaN\n");
    EXPECT_TRUE(std::isnan(heavyrmsdfile(1, 2)));
    set_result("  Infinity\n");
    EXPECT_EQ(std::numeric_limits<double>::infinity(), heavyrmsdfile(1, 2));
    set_result("**********\n");
    EXPECT_THROW(heavyrmsdfile(1, 2), InputError);
}

TEST_F(StandInRmsd, HeavyrmsdfileCommand) {
    const struct {
        int i, j;
        const char* command;
    } cases[] = {
        {5, 3, "rmsd   scoord.5    scoord.3 >/dev/null"},
        {1000, 12, "rmsd scoord.1000   scoord.12 >/dev/null"},
        {999, 0, "rmsd scoord.999    scoord.0 >/dev/null"},
        {123456, 1234567, "rmsd scoord.123456  scoord.1234567 >/dev/null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.command, heavyrmsdfile_command(c.i, c.j));
    }
    EXPECT_EQ(0.123457, heavyrmsdfile(1000, 12));
    EXPECT_EQ("scoord.1000 scoord.12\n", read_file("args.log"));
}

}  // namespace
}  // namespace kevra
