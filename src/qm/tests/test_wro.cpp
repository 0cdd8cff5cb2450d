// The ORCA job files: charge and multiplicity, accuracy and method records,
// the heavy-element block and the geometry file.
#include "qm/wro.hpp"

#include <gtest/gtest.h>

#include <filesystem>  // for create_directory, create_symlink, remove
#include <optional>    // for optional, nullopt
#include <stdexcept>   // for runtime_error
#include <ostream>     // for ostream
#include <string>      // for string
#include <vector>      // for vector

#include "common/error.hpp"  // for InputError, FileError
#include "testasserts.hpp"   // for ScratchDir, read_file, write_file

namespace kevra {
namespace {

using test::read_file;
using test::write_file;

const std::string c_opt = "! opt smallprint printgap nopop\n";
const std::string c_looseopt = "! looseopt smallprint printgap nopop\n";
const std::string c_sp = "! loosescf smallprint printgap nopop\n";
const std::string c_hf3c = "! hf-3c\n";
const std::string c_revpbe =
    "! revpbe d3 sv(p) grid2 sv/j rijonx\n%method\n d3a1 0.35\n d3a2 5.6 \n d3s8 3.0 \nend\n";
const std::string c_scf = "%scf\n guess hueckel\nend\n";

struct InpCase {
    const char* name;
    std::vector<int> at;
    const char* chrg;  // content of .CHRG, nullptr: no file
    const char* uhf;   // content of .UHF, nullptr: no file
    int method;
    double acc;
    std::string expected;
};

void PrintTo(const InpCase& c, std::ostream* os) { *os << c.name; }

class WroInp : public ::testing::TestWithParam<InpCase> {};

TEST_P(WroInp, WritesTheJobRecords) {
    const InpCase& c = GetParam();
    test::ScratchDir dir;
    if (c.chrg) {
        write_file(".CHRG", c.chrg);
    }
    if (c.uhf) {
        write_file(".UHF", c.uhf);
    }
    const std::vector<double> xyz(3 * c.at.size(), 0.5);
    wro("inp", static_cast<int>(c.at.size()), xyz, c.at, c.method, c.acc);
    EXPECT_EQ(c.expected, read_file("inp"));
}

// Water: 10 electrons; its neutral job is a closed-shell singlet.
const std::vector<int> c_water = {8, 1, 1};

INSTANTIATE_TEST_SUITE_P(
    Jobs, WroInp,
    ::testing::Values(
        InpCase{"neutral_closed_shell", c_water, nullptr, nullptr, 1, 1.0,
                c_looseopt + c_hf3c + "* xyzfile   0   1 ORCA.XYZ\n"},
        InpCase{"anion_doublet", c_water, "-1\n", nullptr, 1, 1.0,
                c_looseopt + c_hf3c + "* xyzfile  -1   2 ORCA.XYZ\n"},
        InpCase{"uhf_two_triplet", c_water, nullptr, "2\n", 1, 1.0,
                c_looseopt + c_hf3c + "* xyzfile   0   3 ORCA.XYZ\n"},
        InpCase{"uhf_zero_overrides_odd_count", {6, 1, 1, 1}, nullptr, " 0 \n", 1, 1.0,
                c_looseopt + c_hf3c + "* xyzfile   0   1 ORCA.XYZ\n"},
        InpCase{"odd_count_doublet", {6, 1, 1, 1}, nullptr, nullptr, 1, 1.0,
                c_looseopt + c_hf3c + "* xyzfile   0   2 ORCA.XYZ\n"},
        // A charge above the nuclear charges leaves a negative odd count: still a doublet.
        InpCase{"negative_odd_count", {1, 1}, "5", nullptr, 1, 1.0,
                c_looseopt + c_hf3c + "* xyzfile   5   2 ORCA.XYZ\n"},
        InpCase{"charge_too_wide", c_water, "-12345", nullptr, 1, 1.0,
                c_looseopt + c_hf3c + "* xyzfile****   2 ORCA.XYZ\n"},
        InpCase{"bromine_no_scf_block", {35, 6, 1, 1, 1}, nullptr, nullptr, 1, 1.0,
                c_looseopt + c_hf3c + "* xyzfile   0   1 ORCA.XYZ\n"},
        InpCase{"krypton_no_scf_block", {36}, nullptr, nullptr, 1, 1.0,
                c_looseopt + c_hf3c + "* xyzfile   0   1 ORCA.XYZ\n"},
        InpCase{"iodine_scf_block", {53, 6, 1, 1, 1}, nullptr, nullptr, 1, 1.0,
                c_looseopt + c_hf3c + c_scf + "* xyzfile   0   1 ORCA.XYZ\n"},
        InpCase{"method2_single_point", c_water, nullptr, nullptr, 2, -1.0,
                c_sp + c_revpbe + "* xyzfile   0   1 ORCA.XYZ\n"},
        InpCase{"method2_iodine_opt", {53, 1}, nullptr, nullptr, 2, 0.5,
                c_opt + c_revpbe + c_scf + "* xyzfile   0   1 ORCA.XYZ\n"},
        // The accuracy records; 0.99 is compared as the single-precision number.
        InpCase{"acc_negative", c_water, nullptr, nullptr, 1, -1e-9,
                c_sp + c_hf3c + "* xyzfile   0   1 ORCA.XYZ\n"},
        InpCase{"acc_zero", c_water, nullptr, nullptr, 1, 0.0,
                c_opt + c_hf3c + "* xyzfile   0   1 ORCA.XYZ\n"},
        InpCase{"acc_0_1", c_water, nullptr, nullptr, 1, 0.1,
                c_opt + c_hf3c + "* xyzfile   0   1 ORCA.XYZ\n"},
        InpCase{"acc_0_99_double", c_water, nullptr, nullptr, 1, 0.99,
                c_opt + c_hf3c + "* xyzfile   0   1 ORCA.XYZ\n"},
        InpCase{"acc_0_99_single", c_water, nullptr, nullptr, 1, double(0.99f),
                c_looseopt + c_hf3c + "* xyzfile   0   1 ORCA.XYZ\n"},
        InpCase{"acc_two", c_water, nullptr, nullptr, 1, 2.0,
                c_looseopt + c_hf3c + "* xyzfile   0   1 ORCA.XYZ\n"}),
    [](const ::testing::TestParamInfo<InpCase>& p) { return std::string(p.param.name); });

TEST(Wro, GeometryFileHoldsSymbolAndAngstromPerAtom) {
    test::ScratchDir dir;
    const std::vector<int> at = {6, 1, 17};
    const std::vector<double> xyz = {0.0, 0.0, 1.0, -2.0, 0.5, 0.0, 10.0, -10.0, 100.0};
    wro("inp", 3, xyz, at, 1, 1.0);
    EXPECT_EQ("c          0.000000000000    0.000000000000    0.529177248478\n"
              "h         -1.058354496956    0.264588624239    0.000000000000\n"
              "cl         5.291772484779   -5.291772484779   52.917724847794\n",
              read_file("ORCA.XYZ"));

    // A second job replaces both files.
    const std::vector<int> one = {1};
    const std::vector<double> origin = {0.0, 0.0, 0.0};
    wro("inp", 1, origin, one, 1, 1.0);
    EXPECT_EQ("h          0.000000000000    0.000000000000    0.000000000000\n",
              read_file("ORCA.XYZ"));
    EXPECT_EQ(c_looseopt + c_hf3c + "* xyzfile   0   2 ORCA.XYZ\n", read_file("inp"));
}

TEST(Wro, MalformedChargeFileIsAnErrorNamingIt) {
    test::ScratchDir dir;
    const std::vector<int> at = {1, 1};
    const std::vector<double> xyz(6, 0.0);
    for (const char* bad : {"", "minus one\n", "1.5\n"}) {
        write_file(".CHRG", bad);
        try {
            wro("inp", 2, xyz, at, 1, 1.0);
            ADD_FAILURE() << "no error for .CHRG holding '" << bad << "'";
        } catch (const InputError& e) {
            EXPECT_NE(std::string(e.what()).find(".CHRG"), std::string::npos) << e.what();
        }
    }
}

// The reader that the jobs and the run's early check share: a value, nothing
// for a file that is not there, and for a malformed one the message that
// names the file, the line and the cause.
TEST(Wro, OptionalUserFilesAreReadByOneReader) {
    const struct {
        const char* content;  // nullptr: a directory
        std::optional<int> value;
        const char* error;  // "": none
    } cases[] = {
        {"-1\n", -1, ""},
        {"  2  3\nx\n", 2, ""},
        {"\n 0,\n", 0, ""},
        {"abc\n", std::nullopt, "line 1: 'abc' is not an integer"},
        {"1.5\n", std::nullopt, "line 1: '1.5' is not an integer"},
        {"", std::nullopt, "line 1: expected 1 value, found 0"},
        {nullptr, std::nullopt, ": cannot open (a directory)"},
    };
    for (const char* name : {c_chargeFile, c_unpairedFile}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + (c.content ? c.content : "(directory)"));
            test::ScratchDir dir;
            EXPECT_EQ(std::nullopt, read_optional_int(name));
            EXPECT_NO_THROW(check_orca_user_files());
            if (c.content != nullptr) {
                write_file(name, c.content);
            } else {
                std::filesystem::create_directory(name);
            }
            const std::string sep = c.content != nullptr ? ", " : "";
            if (*c.error == '\0') {
                EXPECT_EQ(c.value, read_optional_int(name));
                EXPECT_NO_THROW(check_orca_user_files());
                continue;
            }
            for (const bool check : {false, true}) {
                try {
                    if (check) {
                        check_orca_user_files();
                    } else {
                        static_cast<void>(read_optional_int(name));
                    }
                    ADD_FAILURE() << "no error";
                } catch (const std::runtime_error& e) {
                    EXPECT_EQ(name + sep + c.error, e.what());
                }
            }
        }
    }
}

// The optional user files are optional only when they are not there: one that
// is there but cannot be opened is an error with its cause, not a default.
TEST(Wro, AnOptionalFileThatCannotBeOpenedIsAnError) {
    test::ScratchDir dir;
    const std::vector<int> at = {1, 1};
    const std::vector<double> xyz(6, 0.0);
    for (const char* name : {".CHRG", ".UHF"}) {
        std::filesystem::create_symlink(name, name);
        try {
            wro("inp", 2, xyz, at, 1, 1.0);
            ADD_FAILURE() << "no error for " << name;
        } catch (const FileError& e) {
            EXPECT_EQ(std::string(name) + ": cannot open (Too many levels of symbolic links)",
                      e.what());
        }
        std::filesystem::remove(name);
    }
}

}  // namespace
}  // namespace kevra
