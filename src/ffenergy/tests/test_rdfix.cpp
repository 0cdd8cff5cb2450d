// The restraint-file reader and its fixed-atom test.
#include "ffenergy/rdfix.hpp"

#include <cmath>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>

#include "common/error.hpp"
#include "common/ftn_format.hpp"
#include "testasserts.hpp"

namespace kevra {
namespace {

// Googletest finds this overload by argument-dependent lookup and uses it when printing a
// parameter.
struct GetfCase {
    const char* name;
    const char* record;
    bool fixed;
};

/// The record in quotes, a tab shown as \t.
void PrintTo(const GetfCase& c, std::ostream* os) {
    *os << '"';
    for (const char* s = c.record; *s != '\0'; ++s) {
        *os << (*s == '\t' ? std::string("\\t") : std::string(1, *s));
    }
    *os << '"';
}

class Getf : public ::testing::TestWithParam<GetfCase> {};

TEST_P(Getf, FindsTheFlagBehindTheElementLetters) {
    EXPECT_EQ(GetParam().fixed, getf(GetParam().record)) << '"' << GetParam().record << '"';
}

// Each case's `name` becomes its test name verbatim, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Rdfix, Getf,
    ::testing::Values(GetfCase{"c_blank_f", "  1.0  2.0  3.0      c f", true},
                      GetfCase{"c_tab_f", "  1.0  2.0  3.0      c\tf", true},
                      GetfCase{"cf", "  1.0  2.0  3.0      cf", false},  // stops after 2 letters
                      // f is the first letter
                      GetfCase{"upper_c_f", "  1.0  2.0  3.0      C f", false},
                      GetfCase{"c_alone", "  1.0  2.0  3.0      c", false},
                      // e is a letter, then blank
                      GetfCase{"exponent_c_f", "  1.0e-3  2.0  3.0   c f", true},
                      GetfCase{"exponent_c", "  1.0e-3  2.0  3.0   c", false},
                      GetfCase{"cl_f", "  1.0  2.0  3.0      cl f", true},  // search after "cl"
                      GetfCase{"f_alone", "  1.0  2.0  3.0      f", false}),
    [](const auto& p) { return std::string(p.param.name); });

// 126 blanks put c in column 127, l in 128 and f in 130; with 100 blanks the c lands in 101 and
// the f in 103.
TEST(Getf, NothingIsSearchedFromColumn128On) {
    std::string rec(126, ' ');
    rec += "cl f";  // second letter in column 128
    EXPECT_FALSE(getf(rec));
    std::string early(100, ' ');
    early += "c f";
    EXPECT_TRUE(getf(early));
}

// rdfix reads coord.fix in the working directory, so each test first enters a fresh ScratchDir;
// `out` receives what rdfix reported.
Restraints read(const std::string& text, int nat, std::string* out = nullptr) {
    test::write_file("coord.fix", text);
    std::ostringstream os;
    Restraints rs = rdfix(nat, os);
    if (out != nullptr) {
        *out = os.str();
    }
    return rs;
}

// Atoms 1, 2 and 4 are fixed; their distances are 5 (1-2), 2 (1-4) and sqrt(29) (2-4).
const char* const c_fourAtoms =
    "$coord\n"
    "  0.0  0.0  0.0  c f\n"
    "  3.0  4.0  0.0  c f\n"
    "  1.0  1.0  1.0  h\n"
    "  0.0  0.0  2.0  o f\n";

// With no coord.fix present rdfix quietly returns no restraints rather than failing.
TEST(Rdfix, MissingFileGivesNoRestraintsAndNoOutput) {
    test::ScratchDir dir;
    std::ostringstream os;
    const Restraints rs = rdfix(3, os);
    EXPECT_EQ(0, rs.nrestr);
    EXPECT_EQ("", os.str());
}

TEST(Rdfix, PairsOfFixedAtomsWithTheSharedForceConstant) {
    test::ScratchDir dir;
    std::string out;
    const Restraints rs = read(std::string(c_fourAtoms) + "$end\n", 4, &out);
    ASSERT_EQ(3, rs.nrestr);
    // The single-precision default 0.05, widened, then divided by 2, one less than the three fixed
    // atoms; with four fixed atoms the later test divides by 3.
    const double k = double(0.05f) / 2.0;
    // Each fixed atom pairs with every earlier fixed atom, later atom first: (2,1), (4,1), (4,2).
    EXPECT_EQ((std::vector<int>{2, 1, 4, 1, 4, 2}), rs.restrat);
    // Two values per restraint, distance then constant, so the distances sit at 0, 2 and 4.
    EXPECT_EQ(5.0, rs.restrpar[0]);
    EXPECT_EQ(k, rs.restrpar[1]);
    EXPECT_EQ(2.0, rs.restrpar[2]);
    EXPECT_NEAR_REL(std::sqrt(29.0), rs.restrpar[4], 1e-15);
    EXPECT_EQ(ftn("('Reading ',A,' ...')", {"coord.fix"}) +
                  list_write({"# of harmonic restrains ", 3}) +
                  list_write({"force constant used     ", k}),
              out);
}

TEST(Rdfix, LastFixRecordSetsTheConstantEvenAfterTheAtoms) {
    test::ScratchDir dir;
    std::string out;
    const Restraints rs = read(std::string(c_fourAtoms) +
                                   "  1.0  1.0  3.0  n f\n$fix 0.3\n$fix 0.9\n$end\n",
                               5, &out);
    // Four fixed atoms give 4 * 3 / 2 = 6 pairs; nat = 5 admits the fifth record.
    ASSERT_EQ(6, rs.nrestr);
    EXPECT_EQ(0.9 / 3.0, rs.restrpar[1]);
    EXPECT_NE(std::string::npos, out.find(list_write({"force constant set to", 0.9})));
}

TEST(Rdfix, RedAndUserEndTheFileLikeEnd) {
    for (const char* end : {"$redundant\n", "$users\n", "$end\n"}) {
        test::ScratchDir dir;
        // With nat = 4 the trailing record would be a fifth atom and an error, so three restraints
        // show it is never read.
        const Restraints rs = read(std::string(c_fourAtoms) + end + "  9.0 9.0 9.0 c f\n", 4);
        EXPECT_EQ(3, rs.nrestr) << end;
    }
}

TEST(Rdfix, Errors) {
    test::ScratchDir dir;
    // no ending record
    try {
        // The atom list with no ending record fails as StopError, not InputError.
        read(c_fourAtoms, 4);
        FAIL() << "no error";
    } catch (const StopError& e) {
        EXPECT_STREQ("Error in rd!", e.what());
    }
    // more atom records than atoms
    try {
        read(std::string(c_fourAtoms) + "$end\n", 3);
        FAIL() << "no error";
    } catch (const InputError& e) {
        EXPECT_STREQ("coord.fix, line 5: more atom records than the molecule's 3 atoms", e.what());
    }
    // numbers the scanner reads as Infinity or NaN, where they are used
    const struct {
        const char* text;
        const char* message;
    } nonfinite[] = {
        {"$coord\n 0 0 1E999 c f\n$end\n", "coord.fix, line 2: number 3 of the record is Infinity"},
        {"$coord\n$fix 0E999\n$end\n", "coord.fix, line 2: number 1 of the record is NaN"},
    };
    for (const auto& c : nonfinite) {
        try {
            read(c.text, 4);
            ADD_FAILURE() << c.message;
        } catch (const InputError& e) {
            EXPECT_STREQ(c.message, e.what());
        }
    }
    // a record far longer than any valid one
    try {
        read("$coord\n" + std::string(2'000'000, ' ') + "\n$end\n", 4);
        FAIL() << "no error";
    } catch (const InputError& e) {
        EXPECT_STREQ("coord.fix, line 2: record longer than 1048576 characters", e.what());
    }
    // an unused record may hold anything
    EXPECT_EQ(0, read("$coord\n 1E999 0 0 0 unused\n$end\n", 4).nrestr);
    // a file that is there but cannot be opened is no missing file
    std::filesystem::remove("coord.fix");
    // A symlink to itself is present, yet opening it fails with the system's symlink-loop error,
    // which must surface as FileError instead of the missing-file case.
    std::filesystem::create_symlink("coord.fix", "coord.fix");
    try {
        std::ostringstream os;
        rdfix(4, os);
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_STREQ("coord.fix: cannot open (Too many levels of symbolic links)", e.what());
    }
}

TEST(Rdfix, OneFixedAtomFormsNoRestraint) {
    test::ScratchDir dir;
    std::string out;
    // One fixed atom forms no pair, yet the $fix constant is reported as set and, undivided, as
    // used.
    const Restraints rs = read("$coord\n 0 0 0 c f\n 1 1 1 c\n$fix 0.2\n$end\n", 2, &out);
    EXPECT_EQ(0, rs.nrestr);
    EXPECT_EQ(ftn("('Reading ',A,' ...')", {"coord.fix"}) +
                  list_write({"force constant set to", 0.2}) +
                  list_write({"# of harmonic restrains ", 0}) +
                  list_write({"force constant used     ", 0.2}),
              out);
}

}  // namespace
}  // namespace kevra
