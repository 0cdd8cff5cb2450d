// Tests of the force-field file reader.
#include <gtest/gtest.h>

#include <cmath>       // for exp
#include <filesystem>  // for exists
#include <sstream>     // for ostringstream
#include <string>      // for string
#include <vector>      // for vector

#include "common/error.hpp"
#include "common/units.hpp"
#include "ffsetup/nonbonded_tables.hpp"
#include "ffsetup/solventfile.hpp"
#include "testasserts.hpp"

namespace kevra {
namespace {

using test::read_file;
using test::ScratchDir;
using test::write_file;

// KEVRA_TEST_DATA gives the directory that holds the fixtures read below: h2o2.solvent, and the
// malformed files under bad/.
const std::string c_data = KEVRA_TEST_DATA;

// The tables are built on the first call through a function-local static, and every test shares
// them. The Dftd3 and Screening that setnonb receives alongside are local to the lambda and are
// dropped once it returns.
const ElementTables& element_tables() {
    static const ElementTables tab = [] {
        ElementTables t;
        Dftd3 d3;
        Screening scr;
        setnonb(t, d3, scr);
        return t;
    }();
    return tab;
}

// An integer right-aligned in 12 columns.
std::string int12(int v) {
    const std::string s = std::to_string(v);
    // A value of 7 gives eleven blanks and then "7". That is the 12-column layout of the counts in
    // the expected reports.
    return std::string(12 - s.size(), ' ') + s;
}

// The report with the blanks at the end of each line removed.
std::string trimmed(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::string out;
    while (std::getline(in, line)) {
        // On an all-blank line find_last_not_of returns npos, and npos + 1 wraps to 0, so the
        // whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        // getline drops each newline, so one is appended here. A text whose last line has no
        // newline therefore gains one, and the expected reports all end with one.
        out += line + "\n";
    }
    return out;
}

// Bundles what one rdsolvff call produces: the molecule, the force-field terms and the trimmed
// report.
struct Read {
    Molecule mol;
    FFData ff;
    std::string report;
};

// Writes the text to a file named solvent in the current directory, and the tests that call this
// create a ScratchDir first. Errors thrown by rdsolvff pass through to the caller.
Read read_text(const std::string& text) {
    write_file("solvent", text);
    Read r;
    std::ostringstream out;
    rdsolvff("solvent", element_tables(), r.mol, r.ff, out);
    r.report = trimmed(out.str());
    return r;
}

// The H2O2 example with its records replaced: first record `header`, records
// 13-14 (the torsion entry) replaced by `torsion`.
std::string h2o2(const std::string& header = "4 1.0",
                 const std::string& torsion = "3 1 2 4 2 0 1.98 0.01\n1.0 0.0 0.5 2.0 1.0 0.2\n") {
    // The records come in this order. First the header and the name record. Then four atom
    // entries, each holding element, x, y, z, charge and a sixth value (imass in the first test).
    // Then the counts 3 2 1 0 1 for bonds, angles, torsions, hydrogen/halogen bonds and
    // non-covalent pairs. Then three bonds (two atoms, three values each) and two angles (three
    // atoms, two values each). The torsion spreads fourteen values over two lines. One
    // non-covalent triple in four-column fields ends the text.
    return header +
           "\ntest\n8 0.0 1.37 -0.11 -0.3 0\n8 0.0 -1.37 -0.11 -0.3 0\n"
           "1 1.55 1.72 0.88 0.3 0\n1 -1.55 -1.72 0.88 0.3 0\n3 2 1 0 1\n"
           "1 2 2.74 0.25 6.0\n1 3 1.83 0.4 6.0\n2 4 1.83 0.4 6.0\n1 2 3 1.75 0.15\n"
           "2 1 4 1.75 0.15\n" +
           torsion + "   3   4   5\n";
}

// This is the example's report as trimmed() leaves it, with each count in a 12-column field as
// int12 builds it. rdsolv's report starts with a solute title instead of this solvent one.
const std::string c_h2o2Report =
    "                             intramolecular solvent FF:\n"
    " method used for charges          test\n"
    " nbond,nangl,ntors   :           3           2           1\n"
    " NCI terms added     :           1\n"
    " HB/XB  terms added  :           0\n";

TEST(Rdsolvff, HydrogenPeroxideExample) {
    const std::string file = c_data + "/h2o2.solvent";
    // rdsolvff0 is expected to return the atom count, which is the first header value.
    EXPECT_EQ(rdsolvff0(file), 4);
    Molecule mol;
    FFData ff;
    std::ostringstream out;
    rdsolvff(file, element_tables(), mol, ff, out);
    EXPECT_EQ(trimmed(out.str()), c_h2o2Report);
    EXPECT_EQ(read_file(file), h2o2());  // the fixture is the example

    EXPECT_EQ(mol.nat, 4);
    EXPECT_EQ(mol.at, (std::vector<int>{8, 8, 1, 1}));
    EXPECT_EQ(mol.xyz, (std::vector<double>{0.0, 1.37, -0.11, 0.0, -1.37, -0.11, 1.55, 1.72, 0.88,
                                            -1.55, -1.72, 0.88}));
    EXPECT_EQ(mol.q, (std::vector<double>{-0.3, -0.3, 0.3, 0.3}));
    EXPECT_EQ(mol.imass, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(mol.density, 0.0);

    EXPECT_EQ(ff.nbond, 3);
    EXPECT_EQ(ff.nangl, 2);
    EXPECT_EQ(ff.ntors, 1);
    EXPECT_EQ(ff.nhb, 0);
    EXPECT_EQ(ff.nnci, 1);
    EXPECT_EQ(ff.bondat, (std::vector<int>{1, 2, 1, 3, 2, 4}));
    EXPECT_EQ(ff.bondpar, (std::vector<double>{2.74, 0.25, 6.0, 1.83, 0.4, 6.0, 1.83, 0.4, 6.0}));
    EXPECT_EQ(ff.anglat, (std::vector<int>{1, 2, 3, 2, 1, 4}));
    EXPECT_EQ(ff.anglpar, (std::vector<double>{1.75, 0.15, 1.75, 0.15}));
    // torsat takes the four atoms, the cosine-term count 2 and the 0 from the entry's first line.
    EXPECT_EQ(ff.torsat, (std::vector<int>{3, 1, 2, 4, 2, 0}));
    // Phases in units of pi become radians; the slots beyond two triples stay 0.
    EXPECT_EQ(ff.torspar, (std::vector<double>{1.98, 0.01, 1.0, 0.0 * c_pi, 0.5, 2.0, 1.0 * c_pi,
                                               0.2, 0, 0, 0, 0, 0, 0}));
    // This pins c_pi times 1.0 to the double written here.
    EXPECT_EQ(ff.torspar[6], 3.141592653589793);
    EXPECT_TRUE(ff.hbat.empty());
    EXPECT_EQ(ff.nciat, (std::vector<int>{3, 4, 5}));
}

// The header holds the atom count, the charge scale and an optional density. The cases expect a
// missing scale to act as 0, and the density to come only from the third value. They expect the
// density line in the report only when exactly three values are given and the third is negative.
TEST(Rdsolvff, HeaderVariants) {
    ScratchDir dir;
    struct Case {
        const char* header;
        double density;
        double q1;  // charge of atom 1 after scaling
        const char* density_line;
    };
    const Case cases[] = {
        {"4 1.0", 0.0, -0.3, ""},
        {"4 1.0 -2.5", -2.5, -0.3, " taking solvent density from file   -2.50000000000000\n"},
        {"4 1.0 -2.5 7", -2.5, -0.3, ""},
        {"4 1.0 2.5", 2.5, -0.3, ""},
        {"4 0.5", 0.0, -0.3 * 0.5, ""},
        {"4", 0.0, -0.0, ""},
        {"4,1.0", 0.0, -0.0, ""},               // the comma joins both numbers into one word
        {"4 1.0 -2.5 1.5e-3", -2.5, -0.3, ""},  // a fourth number, however written
        {"4 1.0                                                                          -2.5", 0.0,
         -0.3, ""},  // only the first 80 columns count
    };
    for (const Case& c : cases) {
        const Read r = read_text(h2o2(c.header));
        EXPECT_EQ(r.mol.density, c.density) << c.header;
        EXPECT_EQ(r.mol.q[0], c.q1) << c.header;
        EXPECT_EQ(r.report, c.density_line + c_h2o2Report) << c.header;
    }
}

TEST(Rdsolvff, ChargeModelEcho) {
    ScratchDir dir;
    // The label " method used for charges" spans 24 columns and the echo adds ten blanks, so 24 +
    // 10 + 46 = 80.
    const std::string fits(46, 'm');  // ends in column 80
    // head is the title line alone, the part of the report before " method".
    const std::string head = c_h2o2Report.substr(0, c_h2o2Report.find(" method"));
    struct Case {
        std::string record;
        std::string lines;
    };
    // The cases expect the record's leading blanks to follow the ten-blank gap, and its trailing
    // blanks to vanish in trimmed(). An empty record leaves the label alone on its line.
    const Case cases[] = {
        {"", " method used for charges\n"},
        {"  two words   ", " method used for charges            two words\n"},
        {fits, " method used for charges          " + fits + "\n"},
        // one column more: the text is an item of its own and starts a new line
        {fits + "m", " method used for charges\n " + fits + "m\n"},
        // only the first 80 columns are echoed
        {std::string(80, 'a') + "bcd", " method used for charges\n " + std::string(80, 'a') + "\n"},
    };
    for (const Case& c : cases) {
        std::string text = h2o2();
        // The first "test" in the text is the name record, because the header "4 1.0" contains
        // none.
        text.replace(text.find("test"), 4, c.record);
        const std::string report = read_text(text).report;
        EXPECT_EQ(report.substr(0, report.find(" nbond")), head + c.lines) << c.record;
    }
}

// The cases expect a torsion entry to be read value by value. Commas separate values, blank lines
// are skipped and values continue onto following lines. Values left over on the entry's last line
// (99 99, or 7 7 7) are dropped. With 0 cosine terms, eight values are taken and the remaining
// slots stay 0.
TEST(Rdsolvff, TorsionEntries) {
    ScratchDir dir;
    struct Case {
        const char* torsion;
        int ntors;
        std::vector<double> torspar;  // of the last torsion
    };
    const std::vector<double> two = {1.98, 0.01, 1.0, 0.0, 0.5, 2.0, c_pi, 0.2, 0, 0, 0, 0, 0, 0};
    const std::vector<double> none = {1.5, 0.02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"3 1 2 4 2 0 1.98 0.01 1.0 0.0 0.5 2.0 1.0 0.2 99 99\n", 1, two},
        {"3,1,2,4,2,0,1.98,0.01\n1.0, 0.0 0.5\n2.0 ,1.0, 0.2\n", 1, two},
        {"3 1 2 4 2 0\n\n1.98 0.01 1.0 0.0 0.5 2.0 1.0 0.2\n", 1, two},
        {"3 1 2 4 0 0 1.5 0.02 7 7 7\n", 1, none},
        {"3 1 2 4 2 0 1.98 0.01 1.0 0.0 0.5 2.0 1.0 0.2\n3 1 2 4 0 2 1.5 0.02\n", 2, none},
    };
    for (const Case& c : cases) {
        std::string text = h2o2("4 1.0", c.torsion);
        // Rewrites the torsion count in the counts record so that the file declares c.ntors
        // torsions.
        text.replace(text.find("3 2 1 0 1"), 9, "3 2 " + std::to_string(c.ntors) + " 0 1");
        const Read r = read_text(text);
        ASSERT_EQ(r.ff.ntors, c.ntors) << c.torsion;
        // Each torsion owns 14 torspar slots (two values plus four triples), so the last 14 slots
        // belong to the last torsion.
        const std::vector<double> last(r.ff.torspar.end() - 14, r.ff.torspar.end());
        EXPECT_EQ(last, c.torspar) << c.torsion;
        // The non-covalent triple after the torsions must still land in nciat, which shows that
        // the reader resumed at the right record.
        EXPECT_EQ(r.ff.nciat, (std::vector<int>{3, 4, 5})) << c.torsion;
    }
}

// A file of four atoms (O, N, H, Cl) with charges 0 except the hydrogen,
// `nhb` hydrogen-bond terms, `nnci` pairs and the two blocks as given.
std::string hb_file(int nhb, int nnci, const std::string& blocks) {
    // The header 4 3.0 scales the charges by 3. The atoms O, N, H and Cl lie on the z axis at 0,
    // 3, 1.5 and 6, with sixth values 1 to 4. The counts record declares no bonds, angles or
    // torsions.
    return "4 3.0\ncharges\n8 0 0 0 0.0 1\n7 0 0 3 0.0 2\n1 0 0 1.5 0.25 3\n17 0 0 6 0.0 4\n"
           "0 0 0 " +
           std::to_string(nhb) + " " + std::to_string(nnci) + "\n" + blocks;
}

// Both blocks use four-column fields, three to a triple, with two blanks between triples. Six
// triples fill a hydrogen-bond line and eight fill a pair line, so nhb 7 and nnci 9 each spill
// onto a second line.
TEST(Rdsolvff, FixedFormatBlocks) {
    ScratchDir dir;
    const std::string six =
        "   1   2   3     1   2   3     1   2   3     1   2   3     1   2   3"
        "     1   2   3\n";
    const std::string pairs8 =
        "   1   2   5     1   3   5     1   4   6     2   3   3"
        "     2   4   4     3   4   5     1   2   1     1   3   2\n";
    struct Case {
        int nhb;
        int nnci;
        std::string blocks;
        std::vector<int> nciat_tail;  // the last pair
    };
    // In the last case the columns split "  3  4   5" into "  3 ", " 4  " and " 5". Each of these
    // reads as an integer once its blanks are ignored.
    const Case cases[] = {
        {0, 0, "\n", {}},
        {0, 1, "   3   4   5\n", {3, 4, 5}},
        {6, 1, six + "   3   4   5\n", {3, 4, 5}},
        {7, 1, six + "   1   2   4\n   3   4   5\n", {3, 4, 5}},
        {0, 8, pairs8, {1, 3, 2}},
        {0, 9, pairs8 + "   2   1   5\n", {2, 1, 5}},
        {0, 1, "  3  4   5\n", {3, 4, 5}},  // blanks inside a field are ignored
    };
    for (const Case& c : cases) {
        const Read r = read_text(hb_file(c.nhb, c.nnci, c.blocks));
        EXPECT_EQ(r.ff.nhb, c.nhb);
        // ASSERT stops this case before the tail is read when the size is wrong, so the iterator
        // arithmetic below never leaves the vector.
        ASSERT_EQ(r.ff.nciat.size(), 3u * c.nnci);
        if (c.nnci > 0) {
            EXPECT_EQ(std::vector<int>(r.ff.nciat.end() - 3, r.ff.nciat.end()), c.nciat_tail);
        }
        // rfind starting from size() - 2 skips the report's final newline and finds the one before
        // the last line, which holds the HB/XB count.
        EXPECT_EQ(r.report.substr(r.report.rfind('\n', r.report.size() - 2) + 1),
                  " HB/XB  terms added  :" + int12(c.nhb) + "\n");
    }
    // nnci = 0 still takes one record, so a file that ends there is truncated.
    write_file("solvent", hb_file(0, 0, ""));
    Molecule mol;
    FFData ff;
    std::ostringstream out;
    EXPECT_THROW(rdsolvff("solvent", element_tables(), mol, ff, out), InputError);
    // Six triples fill the hydrogen-bond line exactly, so the zero-pair record must still follow,
    // and without it the read throws.
    write_file("solvent", hb_file(6, 0, six));
    EXPECT_THROW(rdsolvff("solvent", element_tables(), mol, ff, out), InputError);
}

TEST(Rdsolvff, BondStrengthsFromUnscaledCharges) {
    ScratchDir dir;
    // Hydrogen bond O-H...N (X = 3, hydrogen), halogen bond with X = Cl, a
    // halogen bond whose X is an oxygen (xbscale 0), and a hydrogen bond whose
    // acceptor carries the hydrogen's charge.
    const Read r = read_text(hb_file(4, 1,
                                     "   1   2   3     2   1   4     2   4   1     1   3   3\n"
                                     "   3   4   5\n"));
    const ElementTables& t = element_tables();
    // hbfac holds two factors per term. Each nonzero factor is an element scale times hbpara of a
    // charge that has not been scaled. 1/(5+1) is hbpara(10, 5, 0) and 0.5 is hbpara(-6.5, 1, 0),
    // as Hbpara.ChargeFactor checks. The hydrogen's charge enters as exp(-10 * 0.25), not as the
    // scaled 0.75.
    const double sixth = 1.0 / (5.0 + 1.0);
    const double hq = std::exp(-(10.0 * 0.25));
    const std::vector<double> hbfac = {sixth * t.hbscale[7],
                                       sixth * t.hbscale[6],  //
                                       0.5 * t.xbscale[16],
                                       0.0,  //
                                       0.0,
                                       0.0,  //
                                       sixth * t.hbscale[7],
                                       hq / (5.0 + hq) * t.hbscale[0]};
    EXPECT_EQ(r.ff.hbfac, hbfac);
    EXPECT_EQ(r.ff.hbat, (std::vector<int>{1, 2, 3, 2, 1, 4, 2, 4, 1, 1, 3, 3}));
    EXPECT_EQ(r.mol.q, (std::vector<double>{0.0, 0.0, 0.25 * 3.0, 0.0}));  // scaled afterwards
}

TEST(Rdsolvff, TermCountLimit) {
    ScratchDir dir;
    const std::string atoms = "2 1.0\ntest\n8 0 0 0 0 0\n8 0 0 1 0 0\n";
    // Each of the first three counts above 100000 must abort with StopError before any term is
    // read. Exactly 100000 bonds load below.
    for (const char* counts : {"100001 0 0 0 0", "0 100001 0 0 0", "0 0 100001 0 0"}) {
        write_file("solvent", atoms + counts + "\n");  // no term follows: none is read
        Molecule mol;
        FFData ff;
        std::ostringstream out;
        try {
            rdsolvff("solvent", element_tables(), mol, ff, out);
            ADD_FAILURE() << counts;
        } catch (const StopError& e) {
            EXPECT_STREQ(e.what(), "too many FF terms");
        }
    }
    std::string text = atoms + "100000 0 0 0 0\n";
    for (int i = 0; i < 100000; ++i) {
        text += "1 2 2.74 0.25 6.0\n";
    }
    // The extra newline supplies the non-covalent record that a zero pair count still needs.
    const Read r = read_text(text + "\n");
    EXPECT_EQ(r.ff.nbond, 100000);
    // Each bond stores two atom numbers, so 100000 bonds give 200000 entries.
    EXPECT_EQ(r.ff.bondat.size(), 200000u);
}

TEST(Rdsolvff, MalformedFiles) {
    struct Case {
        const char* file;
        const char* message;  // after "<path>, "
    };
    const Case cases[] = {
        {"empty", "line 1: expected 1 value, found 0"},
        {"blank_header", "line 1: the header holds no atom count equal to the first value 4"},
        {"negative_count", "line 1: atom count -2 is negative"},
        {"truncated_atoms", "line 4: atom entry 2 of 4: expected 6 values, found 4"},
        {"bad_number", "line 4: atom entry 2 of 2: 'x1' is not a number"},
        {"bad_element", "line 4: element number 95 is outside 1..94"},
        {"bad_bond_atom", "line 6: atom number 3 is outside 1..2"},
        {"bad_angle_atom", "line 6: atom number 0 is outside 1..2"},
        {"too_many_cosines", "line 8: 5 cosine terms in a torsion, at most 4"},
        {"bad_torsion_atom", "line 8: atom number 0 is outside 1..4"},
        {"truncated_torsion", "line 9: torsion entry 1 of 1: expected 14 values, found 11"},
        {"bad_hb_atom", "line 8: atom number 0 is outside 1..4"},
        {"bad_class", "line 9: screening class 7 is outside 1..6"},
        {"bad_nci_field", "line 6: '  x2' in columns 5-8 is not an integer"},
        {"no_nci_block", "line 6: unexpected end of file"},
    };
    for (const Case& c : cases) {
        // Each fixture must raise one InputError whose text starts with the path and a comma. Its
        // line numbers count from 1.
        const std::string path = c_data + "/bad/" + c.file + ".solvent";
        Molecule mol;
        FFData ff;
        std::ostringstream out;
        try {
            rdsolvff(path, element_tables(), mol, ff, out);
            // ADD_FAILURE, unlike FAIL, lets the loop go on, so every fixture is tried.
            ADD_FAILURE() << c.file << ": no error";
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()), path + ", " + c.message);
        }
    }
}

// Replaces the first occurrence of `from` in `text` by `to`.
std::string edited(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    // A missing pattern is reported as a test failure, but the text comes back unchanged so the
    // remaining cases still run.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(Rdsolvff, CountsTheFileCannotHoldAndNonFiniteValues) {
    ScratchDir dir;
    const std::string counts = "3 2 1 0 1\n";
    const struct {
        std::string text;
        const char* message;  // after "solvent, "
    } cases[] = {
        // Counts larger than the file: the read that runs out names the entry
        // and the count; nothing is sized by the count beforehand.
        {h2o2("2000000000 1.0"), "line 14: atom entry 9 of 2000000000: '1.0' is not an integer"},
        {edited(h2o2(), counts, "3 2 1 2000000000 1\n"),
         "line 16: the file ends after 6 of the 2000000000 hydrogen- and halogen-bond terms"},
        {edited(h2o2(), counts, "3 2 1 0 2000000000\n"),
         "line 16: the file ends after 8 of the 2000000000 non-covalent pairs"},
        {h2o2("4 1.0").substr(0, 35), "line 4: atom entry 2 of 4: expected 6 values, found 0"},
        // Negative term counts and a molecule without atoms.
        {edited(h2o2(), counts, "-3 -2 -1 -5 -1\n"), "line 7: bond count -3 is negative"},
        {edited(h2o2(), counts, "3 2 1 -5 1\n"), "line 7: hydrogen- and halogen-bond count -5 is negative"},
        {"0 1.0\ntest\n0 0 0 0 0\n\n", "line 1: atom count 0: the molecule has no atom"},
        // NaN and Infinity are malformed wherever a number is read.
        {edited(h2o2(), "8 0.0 1.37", "8 Inf 1.37"), "line 3: atom entry 1 of 4: 'Inf' is not a finite number"},
        {edited(h2o2(), "1 2 2.74", "1 2 NaN"), "line 8: bond entry 1 of 3: 'NaN' is not a finite number"},
        {edited(h2o2(), "1.0 0.0 0.5", "1.0 0.0 -infinity"),
         "line 14: torsion entry 1 of 1: '-infinity' is not a finite number"},
        {h2o2("4 1E999"), "line 1: the charge scale is Infinity"},
        {h2o2("4 1.0 0E999"), "line 1: the density is NaN"},
    };
    for (const auto& c : cases) {
        try {
            read_text(c.text);
            ADD_FAILURE() << c.message << ": no error";
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("solvent, ") + c.message);
        }
    }
    // The specified empty block of a non-positive pair count stays.
    const Read r = read_text(edited(h2o2(), counts, "3 2 1 0 -4\n"));
    // The pair count is stored as given, -4, while no triple is read.
    EXPECT_EQ(r.ff.nnci, -4);
    EXPECT_TRUE(r.ff.nciat.empty());
    EXPECT_EQ(r.mol.atom_line, (std::vector<long>{3, 4, 5, 6}));
}

// Both the count probe and the full reader must throw FileError for an absent file, and neither
// may leave one behind.
TEST(Rdsolvff, MissingFileIsNotCreated) {
    ScratchDir dir;
    Molecule mol;
    FFData ff;
    std::ostringstream out;
    EXPECT_THROW(rdsolvff0("solvent"), FileError);
    EXPECT_THROW(rdsolvff("solvent", element_tables(), mol, ff, out), FileError);
    EXPECT_FALSE(std::filesystem::exists("solvent"));
}

// rdsolv takes no file name and reads solvent from the current directory. It returns the charges
// scaled by the header's 0.5, so -0.3 becomes -0.15, and its report is titled solute.
TEST(Rdsolv, ReadsChargesAndTermsOfSolvent) {
    ScratchDir dir;
    write_file("solvent", h2o2("4 0.5"));
    std::vector<double> q;
    FFData ff;
    std::ostringstream out;
    rdsolv(element_tables(), q, ff, out);
    EXPECT_EQ(q, (std::vector<double>{-0.15, -0.15, 0.15, 0.15}));
    EXPECT_EQ(ff.ntors, 1);
    const std::string title = "                              intramolecular solute FF:\n";
    // Only the title is compared; the rest matches the solvent report.
    EXPECT_EQ(trimmed(out.str()).substr(0, title.size()), title);
}

}  // namespace
}  // namespace kevra
