// Tests of the PDB atom-block readers and writers.
#include "compare/pdb.hpp"

#include <cstdio>   // for snprintf
#include <sstream>  // for ostringstream
#include <vector>   // for vector

#include "common/error.hpp"  // for InputError, FileError
#include "testasserts.hpp"

namespace kevra {
namespace {

using test::read_file;
using test::ScratchDir;
using test::write_file;

// With c_zero as both centre and shift, this matrix makes the writers copy coordinates unchanged.
const Mat3 c_identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const std::array<double, 3> c_zero = {0, 0, 0};

/// One record in the standard columns; `name4` is columns 13-16.
std::string rec(const char* type, const char* name4, const char* res, int num, double x, double y,
                double z) {
    char buf[96];
    // Atom name in columns 13-16, chain A at 22, x, y and z in 8.3 fields from column 31; the
    // serial is always 1.
    std::snprintf(buf, sizeof buf, "%-6s%5d %-4s %3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00\n", type, 1, name4,
                  res, num, x, y, z);
    return buf;
}

/// Header, a HETATM before the block, then ATOM, ANISOU, ATOM, TER, ATOM.
std::string block_file() {
    // A HETATM before the first ATOM, an ANISOU inside the block and an ATOM after TER each probe
    // one edge of the block scan.
    return "HEADER    TEST\n" + rec("HETATM", " O  ", "HOH", 9, 9, 9, 9) + rec("ATOM", " N  ", "GLY", 1, 1, 2, 3) +
           "ANISOU    1  N   GLY A   1     1000   2000   3000      0      0      0\n" +
           rec("ATOM", " CA ", "GLY", 1, 1.5, 2.5, -3.25) + "TER\n" + rec("ATOM", " C  ", "GLY", 1, 7, 7, 7);
}

TEST(Pdb, BlockScanSkipsTheHeaderAndStopsAtTer) {
    ScratchDir dir;
    write_file("p.pdb", block_file());
    // Filling with -1 shows which slots the reader writes: two atoms fill xyz[0..5] and xyz[6]
    // stays -1.
    std::vector<double> xyz(30, -1.0);
    EXPECT_EQ(2, read_pdb("aa", "p.pdb", xyz));
    EXPECT_EQ((std::vector<double>{1, 2, 3, 1.5, 2.5, -3.25, -1}), std::vector<double>(xyz.begin(), xyz.begin() + 7));
    EXPECT_EQ(1, read_pdb("ca", "p.pdb", xyz));
    EXPECT_EQ(0, read_pdb("xx", "p.pdb", xyz));
    EXPECT_EQ(2, get_num_atm("bb", "p.pdb"));
    // A missing file gives nullopt here, whereas read_pdb throws FileError for it (RefusedFiles).
    EXPECT_EQ(std::nullopt, get_num_atm("aa", "missing.pdb"));

    // Only the block is written: the header, the leading HETATM, the ANISOU and everything after
    // TER are dropped, and record names are padded to six columns.
    write_pdb("p.pdb", "q.pdb", c_identity, c_zero, c_zero);
    EXPECT_EQ("ATOM         N   GLY     1       1.000   2.000   3.000\n"
              "ATOM         CA  GLY     1       1.500   2.500  -3.250\n"
              "TER   \n",
              read_file("q.pdb"));
}

TEST(Pdb, HetatmAndCalciumAndTransform) {
    ScratchDir dir;
    write_file("p.pdb", rec("ATOM", " CA ", "ALA", 1, 1, 0, 0) + rec("HETATM", "CA  ", " CA", 2, 5, 5, 5) +
                            rec("HETATM", " CA ", "UNK", 3, 0, 1, 0) + "END\n");
    std::vector<double> xyz(9);
    EXPECT_EQ(2, read_pdb("ca", "p.pdb", xyz));  // the calcium ion is not an alpha carbon
    EXPECT_EQ(1, get_num_atm("ca", "p.pdb"));    // counting stops at the first HETATM
    // A quarter turn about z around c = (1, 0, 0), then a shift of (0, 0, 10).
    const Mat3 quarter = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    // Expected values follow out = (m0 v0 + m3 v1 + m6 v2, m1 v0 + m4 v1 + m7 v2, m2 v0 + m5 v1 +
    // m8 v2) + shift with v = x - c; for (5, 5, 5), v = (4, 5, 5) gives (-5, 4, 5) + (0, 0, 10) =
    // (-5, 4, 15).
    write_pdb("p.pdb", "q.pdb", quarter, {1, 0, 0}, {0, 0, 10});
    EXPECT_EQ("ATOM         CA  ALA     1       0.000   0.000  10.000\n"
              "HETATM       A    CA     2      -5.000   4.000  15.000\n"
              "HETATM       CA  UNK     3      -1.000  -1.000  10.000\n"
              "END   \n",
              read_file("q.pdb"));
}

TEST(Pdb, BackboneRoundTrip) {
    ScratchDir dir;
    write_file("p.pdb", rec("ATOM", " C  ", "ACE", 0, 0, 0, 1) + rec("ATOM", " N  ", "GLY", 1, 1, 0, 0) +
                            rec("ATOM", " CB ", "GLY", 1, 9, 9, 9) + rec("ATOM", " C  ", "GLY", 1, 3, 0, 0) +
                            rec("ATOM", " N  ", "ALA", 2, 4, 0, 0) + rec("ATOM", " CA ", "ALA", 2, 5, 0, 0) +
                            rec("ATOM", " C  ", "ALA", 2, 6, 0, 0));
    std::vector<std::string> names(3);
    // Room for three residues of N, CA and C, three coordinates each, so residue r's C starts at
    // 9r + 6.
    std::vector<double> xyz(27, 0.0);
    std::ostringstream out;
    EXPECT_EQ(3, read_bb("p.pdb", names, xyz, out));
    EXPECT_EQ((std::vector<std::string>{"ACE", "GLY", "ALA"}), names);
    // Only GLY's missing CA is reported; ACE is exempt.
    EXPECT_EQ(" Error in reading pdb file p.pdb\n            2           2\n", out.str());
    // Slot 8 is the z of residue 0's C, which ACE has at (0, 0, 1); slot 15 is the x of GLY's C at
    // (3, 0, 0); the CB is not stored.
    EXPECT_EQ(1.0, xyz[8]);   // the C of ACE
    EXPECT_EQ(3.0, xyz[15]);  // the C of GLY

    // Too little room is an error, not an overrun.
    std::vector<std::string> two(2);
    EXPECT_THROW(read_bb("p.pdb", two, xyz, out), InputError);
    std::vector<double> small(6);
    // Six doubles hold two atoms, but the file has seven ATOM records.
    EXPECT_THROW(read_pdb("aa", "p.pdb", small), InputError);

    const std::vector<std::string> res = {"GLY", "ALA"};
    std::vector<double> bb(18);
    for (std::size_t i = 0; i < 18; ++i) {
        bb[i] = static_cast<double>(i);
    }
    // Each triple of bb is one atom, N, CA, C per residue; serials run 1 to 6 and the file ends
    // with an unpadded END.
    write_bb("bb.pdb", 2, res, bb, c_identity, c_zero, c_zero);
    EXPECT_EQ("ATOM      1  N   GLY     1       0.000   1.000   2.000\n"
              "ATOM      2  CA  GLY     1       3.000   4.000   5.000\n"
              "ATOM      3  C   GLY     1       6.000   7.000   8.000\n"
              "ATOM      4  N   ALA     2       9.000  10.000  11.000\n"
              "ATOM      5  CA  ALA     2      12.000  13.000  14.000\n"
              "ATOM      6  C   ALA     2      15.000  16.000  17.000\n"
              "END\n",
              read_file("bb.pdb"));
}

TEST(Pdb, RefusedFiles) {
    ScratchDir dir;
    write_file("p.pdb", block_file());
    write_file("empty.pdb", "HEADER\n");
    std::vector<double> xyz(9);
    EXPECT_THROW(write_pdb("p.pdb", "p.pdb", c_identity, c_zero, c_zero), FileError);
    EXPECT_THROW(write_pdb("p.pdb", "./p.pdb", c_identity, c_zero, c_zero), FileError);
    EXPECT_EQ(block_file(), read_file("p.pdb"));
    EXPECT_THROW(read_pdb("aa", "missing.pdb", xyz), FileError);
    EXPECT_FALSE(std::filesystem::exists("missing.pdb"));
    // A header without any atom record is an input error, not an empty result.
    EXPECT_THROW(read_pdb("aa", "empty.pdb", xyz), InputError);
    write_file("bad.pdb", "ATOM      1  N   GLY A   1      1x.000   2.000   3.000\n");
    // Columns 31-38 hold "  1x.000", which does not parse as a number.
    EXPECT_THROW(read_pdb("aa", "bad.pdb", xyz), InputError);
}

}  // namespace
}  // namespace kevra
