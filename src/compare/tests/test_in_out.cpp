// Tests of the rmsd program's reader and main routine, run in-process.
#include "compare/in_out.hpp"

#include <sstream>  // for ostringstream
#include <vector>   // for vector

#include "common/error.hpp"       // for InputError
#include "common/fpmode.hpp"      // for set_ftz_daz
#include "compare/main_rmsd.hpp"  // for main_rmsd
#include "testasserts.hpp"

namespace kevra {
namespace {

using test::read_file;
using test::ScratchDir;
using test::write_file;

// The $coord cases expect their coordinates as multiples of this factor and compare them exactly;
// XYZ coordinates are expected unscaled.
constexpr double c_bohr = 0.5291772484779358;  // the reader's single-precision factor

// xyz is flat with three values per atom, so the expected count is xyz.size()/3.
struct ReadCase {
    const char* what;
    const char* text;
    const char* report;  // what the reader prints for the file "f"
    std::vector<double> xyz;
};

TEST(Tmolrd, Layouts) {
    const ReadCase cases[] = {
        {"coord as written", "$coord\n  1.0 0.0 -2.0  c\n  0.0 0.5 0.0  h\n$end\n",
         "reading... turbomole file :  f\n", {c_bohr, 0, -2 * c_bohr, 0, 0.5 * c_bohr, 0}},
        {"further groups end the block", "$coord\n 1.0 2.0 3.0 o f\n$redundant\n 9 9 9\n$end\n",
         "reading... turbomole file :  f\n", {c_bohr, 2 * c_bohr, 3 * c_bohr}},
        {"no closing record", "$coord\n 1 1 1 c\n 2 2 2 c\n", "reading... turbomole file :  f\n",
         {c_bohr, c_bohr, c_bohr, 2 * c_bohr, 2 * c_bohr, 2 * c_bohr}},
        {"xyz, empty title, extra columns", "2\n\nC 0.0 1.0 2.0 -0.3\nH 1.5 0 0\n",
         "reading...            2\n     XYZ file : f\n", {0, 1, 2, 1.5, 0, 0}},
        {"xyz, title of words", "1 atoms\n a title with $ sign\nO 1 2 3\n",
         "reading...            1\n     XYZ file : f\n", {1, 2, 3}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh scratch directory, so "f" holds only that case's text.
        ScratchDir dir;
        write_file("f", c.text);
        std::vector<double> xyz;
        // The count starts at -1, so a reader that never sets it fails the count check.
        int count = -1;
        std::ostringstream out;
        tmolrd(xyz, count, "f", out);
        EXPECT_EQ(c.report, out.str()) << c.what;
        EXPECT_EQ(static_cast<int>(c.xyz.size() / 3), count) << c.what;
        EXPECT_EQ(c.xyz, xyz) << c.what;
    }
}

// Both a nonexistent name and the empty name must print the message, throw FileError and leave
// count and xyz untouched.
TEST(Tmolrd, MissingFileIsAnErrorAndLeavesTheCount) {
    ScratchDir dir;
    for (const char* name : {"b", ""}) {
        std::vector<double> xyz = {4.0};
        int count = 7;
        std::ostringstream out;
        try {
            tmolrd(xyz, count, name, out);
            ADD_FAILURE() << "no error for '" << name << "'";
        } catch (const FileError& e) {
            EXPECT_EQ(std::string(name) + ": no such file", e.what());
        }
        EXPECT_EQ(std::string("  no input file <") + name + "> found !! \n", out.str());
        EXPECT_EQ(7, count);
        EXPECT_EQ(std::vector<double>{4.0}, xyz);
    }
    // The failed read must not create the file it looked for.
    EXPECT_FALSE(std::filesystem::exists("b"));
}

TEST(Tmolrd, MalformedFilesAreErrors) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "f, line 1: unexpected end of file"},
        {"$coord\n 1 2 3 c\n\n 4 5 6 c\n$end\n", "f, line 3: blank record in the $coord block"},
        {"3\ntitle\nC 0 0 0\nH 1 0 0\n", "f, line"},      // ends before the third atom
        {"$COORD\n 1 2 3 c\n$end\n", "f, line 1"},          // read as XYZ: no count
        {"-1\ntitle\n", "f, line 1: negative atom count"},
        {"$coord\n 1 2 x c\n$end\n", "f, line 2"},
        // structures without atoms, and values that are not finite
        {"0\ntitle\n", "f, line 1: atom count 0: the file holds no atom"},
        {"$coord\n$end\n", "f, line 2: the $coord block holds no atom record"},
        {"$coord\n", "f, line 2: the $coord block holds no atom record"},
        {"$coord\n 1 2 NaN c\n$end\n", "f, line 2: 'NaN' is not a finite number"},
        {"1\ntitle\nC 0 -Inf 0\n", "f, line 3: atom 1 of 1: '-Inf' is not a finite number"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        write_file("f", c.text);
        std::vector<double> xyz;
        int count = 0;
        std::ostringstream out;
        try {
            tmolrd(xyz, count, "f", out);
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const InputError& e) {
            EXPECT_EQ(0u, std::string(e.what()).find(c.message)) << e.what();
        }
    }
}

// Every main_rmsd run must start its output with this text, verbatim.
const char* const c_banner =
    "   all atom best-fit RMSD (Kabsch): Using Quaternions to Calculate RMSD\n"
    "   E. A. Coutsias, C. Seok, K. A. Dill J. Comput. Chem.,2004,25,1849-1857\n"
    "   DOI:10.1002/jcc.20110\n"
    "  \n";

TEST(MainRmsd, SameFileTwiceAndCountMismatch) {
    set_ftz_daz();
    ScratchDir dir;
    // "a" is a $coord file with three atoms and "b" an XYZ file with two, so the second run
    // reaches the count mismatch.
    write_file("a", "$coord\n 0 0 0 c\n 2.5 0 0 o\n 0 1.9 0.3 h\n$end\n");
    write_file("b", "2\n\nC 0 0 0\nO 1 0 0\n");

    const std::vector<std::string> same = {"a", "a"};
    std::ostringstream out;
    // The output is matched only up to the result label, because the printed value depends on
    // rounding. The .RMSD record shows it as zero.
    EXPECT_EQ(0, main_rmsd(same, out));
    // The result line holds whatever rounding leaves of zero; the record shows 0.
    EXPECT_EQ(0u, out.str().find(std::string(c_banner) +
                                 "reading... turbomole file :  a\n"
                                 "reading... turbomole file :  a\n"
                                 " RMSD (Angstroem) = "));
    EXPECT_EQ("  0.000000\n", read_file(".RMSD"));

    // A mismatch stops with status 1 and leaves the old .RMSD alone.
    const std::vector<std::string> differ = {"a", "b", "ignored"};
    std::ostringstream out2;
    EXPECT_EQ(1, main_rmsd(differ, out2));
    EXPECT_EQ(std::string(c_banner) +
                  "reading... turbomole file :  a\n"
                  "reading...            2\n"
                  "     XYZ file : b\n"
                  " Error:\n"
                  " Number of atoms in a and b are different.           3           2\n",
              out2.str());
    // .RMSD still holds the first run's record, showing that the status-1 path writes nothing.
    EXPECT_EQ("  0.000000\n", read_file(".RMSD"));
}

}  // namespace
}  // namespace kevra
