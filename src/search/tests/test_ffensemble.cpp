// Duplicate removal, ordered list and work-file clean-up of the force-field
// ensemble.
#include "search/ffensemble.hpp"

#include <cmath>       // for log
#include <filesystem>  // for exists
#include <sstream>     // for ostringstream
#include <vector>      // for vector

#include "common/error.hpp"
#include "common/units.hpp"
#include "testasserts.hpp"

namespace kevra {
namespace {

// Structures given as (energy in kcal/mol, first moment); the other two
// moments follow the first so that equal first moments mean equal columns.
struct Structure {
    double ekcal;
    double moment;
};

// Builds the hartree energies and the three moment columns that mark_ff_duplicates reads from a
// table, runs it and returns one flag per structure; rmsd, when given, is passed through for the
// mirror-image check.
std::vector<int> duplicates(const std::vector<Structure>& set, const FileRmsd* rmsd = nullptr) {
    // mark_ff_duplicates takes the highest index, so a table of three structures gives n = 2 and
    // indices 0..2.
    const int n = static_cast<int>(set.size()) - 1;
    std::vector<double> ecnf, rot;
    for (const Structure& s : set) {
        // Energies go in as hartree around -10, for example 0.05 kcal/mol becomes -10 + 0.05 /
        // c_kcalPerHartree, so only their differences carry the table's kcal values.
        ecnf.push_back(-10.0 + s.ekcal / c_kcalPerHartree);
        // A failed structure's -1 becomes the column -1, -2, -3, so all three of its moments are
        // negative.
        rot.insert(rot.end(), {s.moment, 2 * s.moment, 3 * s.moment});
    }
    // One slot more than there are structures; it is dropped again below so the result lines up
    // with the expected vectors.
    std::vector<int> dbl(set.size() + 1, 0);
    mark_ff_duplicates(n, ecnf, rot, dbl, rmsd);
    dbl.pop_back();
    return dbl;
}

// Structure 0 is the input and a 1 marks a later structure as a duplicate; the chain case shows
// that an already marked structure still serves as a reference.
TEST(MarkFfDuplicates, Table) {
    struct Case {
        const char* what;
        std::vector<Structure> set;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"only the input", {{0, 100}}, {0}},
        {"snapshot equal to the input is marked, the input never",
         {{0.05, 100}, {0, 100}}, {0, 1}},
        {"chain: 1 matches 0, 2 matches 1 but not 0",
         {{0, 100}, {0.08, 100}, {0.16, 100}}, {0, 1, 1}},
        {"moments 10% apart stay", {{0, 100}, {0, 110}}, {0, 0}},
        {"energies 0.2 kcal apart stay", {{0, 100}, {0.2, 100}}, {0, 0}},
        {"failed structures match each other", {{0, 100}, {5, -1}, {5, -1}}, {0, 0, 1}},
        {"a failed structure is no duplicate of a converged one", {{0, 100}, {0, -1}}, {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(duplicates(c.set), c.expected) << c.what;
    }
}

TEST(MarkFfDuplicates, EnergyBoundaryIsSinglePrecision) {
    // |dE| = 0.1 kcal/mol as a double lies below the threshold 0.1f widened.
    std::vector<double> ecnf{0.0, 0.1 / c_kcalPerHartree, 0.1000001 / c_kcalPerHartree};
    // Checks that 0.1 kcal/mol survives the trip through hartree without landing above 0.1, so the
    // first pair really sits on the boundary.
    ASSERT_LE(std::abs(ecnf[1] * c_kcalPerHartree), 0.1 + 1e-16);
    std::vector<double> rot{1, 2, 3, 1, 2, 3, 1, 2, 3};
    std::vector<int> dbl(3, 0);
    std::vector<double> pair{ecnf[0], ecnf[1]};
    mark_ff_duplicates(1, pair, rot, dbl, nullptr);
    EXPECT_EQ(dbl[1], 1);
    dbl.assign(3, 0);
    pair = {ecnf[0], ecnf[2]};
    // 0.1000001 kcal/mol lies above the widened threshold, so this pair is kept.
    mark_ff_duplicates(1, pair, rot, dbl, nullptr);
    EXPECT_EQ(dbl[1], 0);
}

TEST(MarkFfDuplicates, EnanAsksRmsdOnlyForMatchingPairs) {
    std::vector<std::pair<int, int>> asked;
    double answer = 1.2;
    // Records each pair the duplicate check asks about and returns whatever answer holds at that
    // moment.
    const FileRmsd rmsd = [&](int i, int j) {
        asked.emplace_back(i, j);
        return answer;
    };
    const std::vector<Structure> set{{0, 100}, {0, 100}, {3, 100}};
    EXPECT_EQ(duplicates(set, &rmsd), (std::vector<int>{0, 0, 0}));  // mirror images stay
    // Structure 2 is 3 kcal/mol away from both others, so only the pair that matches in energy and
    // moments reaches the callback, with the later index first.
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{1, 0}}));
    answer = double(0.3f);  // not below the threshold
    EXPECT_EQ(duplicates(set, &rmsd), (std::vector<int>{0, 0, 0}));
    answer = 0.29;
    // 0.29 is below the threshold, so structure 1 is now marked as a duplicate of 0.
    EXPECT_EQ(duplicates(set, &rmsd), (std::vector<int>{0, 1, 0}));
}

TEST(CollectUnique, ReadsEveryConvergedFileKeepsTheUnmarked) {
    test::ScratchDir dir;
    // One atom per structure; its x coordinate names the structure.
    for (int i = 0; i <= 4; ++i) {
        test::write_file("scoord." + std::to_string(i),
                         "$coord\n " + std::to_string(i) + ".5 0 0 c\n$end\n");
    }
    const std::vector<double> ecnf{-10.0, -10.0 - 1.0 / c_kcalPerHartree, -9.0, -10.0, -10.0};
    // Structure 0 with a slightly negative first moment (a linear molecule)
    // still counts as converged; 2 failed; 3 is a marked duplicate.
    const std::vector<double> rot{-1e-12, 1, 1, 5, 5, 5, -1, -1, -1, 5, 5, 5, 6, 6, 6};
    const std::vector<int> dbl{0, 0, 0, 1, 0};
    std::vector<double> de(5, -99.0);
    std::vector<double> xyznew(15, -99.0);
    // Highest index 4 and one atom per structure; the return counts the kept structures, here 0, 1
    // and 4.
    ASSERT_EQ(collect_unique(4, 1, ecnf, rot, dbl, de, xyznew), 3);
    EXPECT_EQ(de[0], -99.0);
    // Kept structures fill slots 1..3 in file order, each dE being its energy minus structure 0's
    // in kcal/mol, so structure 1 gives -1; slots 0 and 4 stay untouched.
    EXPECT_EQ(de[1], 0.0);
    EXPECT_NEAR_REL(-1.0, de[2], 1e-9);
    EXPECT_EQ(de[3], 0.0);
    EXPECT_EQ(de[4], -99.0);
    // Coordinates use the same packing, three values per slot from slot 1: x = 0.5, 1.5 and 4.5
    // for structures 0, 1 and 4.
    EXPECT_EQ(xyznew, (std::vector<double>{-99, -99, -99, 0.5, 0, 0, 1.5, 0, 0, 4.5, 0, 0,
                                           -99, -99, -99}));
    // Read files are gone, the failed structure's file is left for the clean-up.
    for (int i = 0; i <= 4; ++i) {
        EXPECT_EQ(std::filesystem::exists("scoord." + std::to_string(i)), i == 2) << i;
    }
}

TEST(WriteOrderedList, LinesAndFreeEnergy) {
    std::ostringstream out;
    // Only entries 1..4 are listed; entry 4 exceeds entry 3 by 1e-12, which vanishes in the
    // two-decimal print.
    const std::vector<double> de{0.0, -1.25, 0.0, 28.75, 30.0 - 1.25 + 1e-12};
    const OrderedListStats s = write_ordered_list(4, de, double(298.15f), 10.0, out);
    // G is -RT ln of the Boltzmann sum taken relative to the lowest entry: with RT about 0.5925, 1
    // + exp(-1.25 / RT) ≈ 1.121 gives -0.068, while the entries near 30 add nothing visible.
    EXPECT_EQ(out.str(),
              "\n"
              " ===================================================\n"
              " ============= ordered conformer list ==============\n"
              " ===================================================\n"
              " written to <scoord.nnn> \n"
              " dE=0 corresponds to the input structure\n"
              "   1 dE (kcal):     -1.25\n"
              "   2 dE (kcal):      0.00\n"
              "   3 dE (kcal):     28.75\n"
              "   4 dE (kcal):     28.75\n"
              "\n"
              "conformational free energy at  298.15 K (kcal) :   -0.068\n"
              "\n");
    EXPECT_EQ(s.m, 2);  // 30.0 above the lowest is not below 3 * ecut
}

TEST(WriteOrderedList, TwoEqualConformersAndWindow) {
    std::ostringstream out;
    // Entry 0 is not read, so the two listed conformers are equal.
    const std::vector<double> de{99.0, 0.0, 0.0};
    OrderedListStats s = write_ordered_list(2, de, double(298.15f), 10.0, out);
    // Two equal weights give G = -RT ln 2, about -0.411 kcal/mol.
    EXPECT_NEAR_REL(-c_rt298 * std::log(2.0), s.g, 1e-15);
    EXPECT_NE(out.str().find("(kcal) :   -0.411\n"), std::string::npos);
    EXPECT_EQ(s.m, 2);
    s = write_ordered_list(2, de, double(298.15f), 0.0, out);
    // With ecut 0 no conformer lies strictly below 0 above the lowest, not even the lowest itself.
    EXPECT_EQ(s.m, 0);
    s = write_ordered_list(1, de, double(298.15f), 1e-9, out);
    EXPECT_EQ(s.m, 1);
    // A single conformer has a Boltzmann sum of 1, so G is exactly zero.
    EXPECT_EQ(s.g, 0.0);
}

TEST(RemoveNumberedFiles, OnlyStemAndDigits) {
    test::ScratchDir dir;
    for (const char* name : {"scoord.0", "scoord.17", "scoord.123456", "scoord.", "scoord.1.bak",
                             "scoord.x", "scoordx1", "coord", "xscoord.1"}) {
        test::write_file(name, "x\n");
    }
    // Directories of a work file's name are no work files, empty or not.
    std::filesystem::create_directory("scoord.7");
    std::filesystem::create_directories("scoord.8/inside");
    // Only regular files named by the stem followed by digits alone go; any other character or
    // suffix, and every directory, keeps the entry.
    remove_numbered_files("scoord.");
    for (const char* gone : {"scoord.0", "scoord.17", "scoord.123456"}) {
        EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
    }
    for (const char* kept : {"scoord.", "scoord.1.bak", "scoord.x", "scoordx1", "coord",
                             "xscoord.1", "scoord.7", "scoord.8/inside"}) {
        EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
    }
}

// The force-field conformers above the refined ones: by their numbers, leading
// zeros and numbers beyond every integer type included.
TEST(RemoveNumberedFiles, OnlyThoseAboveANumber) {
    test::ScratchDir dir;
    for (const char* name : {"scoord.1", "scoord.2", "scoord.02", "scoord.3", "scoord.007",
                             "scoord.99999999999999999999", "scoord.x"}) {
        test::write_file(name, "x\n");
    }
    std::filesystem::create_directory("scoord.9");
    // Files go only when their number, read by value, is above 2: 02 equals 2 and stays, 007 is 7
    // and goes, and the 20-digit number goes although it exceeds 64-bit integers.
    remove_numbered_files("scoord.", 2);
    for (const char* gone : {"scoord.3", "scoord.007", "scoord.99999999999999999999"}) {
        EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
    }
    for (const char* kept : {"scoord.1", "scoord.2", "scoord.02", "scoord.x", "scoord.9"}) {
        EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
    }
}

TEST(ReadStructure, CoordinatesAndErrors) {
    test::ScratchDir dir;
    // The second atom record separates its numbers with commas, which the reader accepts.
    test::write_file("scoord.3", "$coord\n 1.5 -2.0 3.25 c\n0.0, 1.0, 2.0 h\n$end\n");
    std::vector<double> xyz(6);
    read_structure("scoord.3", 2, xyz);
    EXPECT_EQ(xyz, (std::vector<double>{1.5, -2.0, 3.25, 0.0, 1.0, 2.0}));
    // A missing file raises FileError, and the attempt does not create it.
    EXPECT_THROW(read_structure("scoord.4", 2, xyz), FileError);
    EXPECT_FALSE(std::filesystem::exists("scoord.4"));
    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"$coord\n 1.5 -2.0 3.25 c\n$end\n", "scoord.5, line 3: the $coord block ends after 1 of its 2 atom records"},
        {"$coord\n 1.5 -2.0 3.25 c\n", "scoord.5, line 3: the $coord block ends after 1 of its 2 atom records"},
        {"$coord\n 1.5 -2.0 3.25 c\n 1 nan 2 h\n$end\n", "scoord.5, line 3: 'nan' is not a finite number"},
    };
    // Each bad file must raise InputError naming the file and line; a truncated block gives the
    // same message with or without $end.
    for (const auto& c : bad) {
        test::write_file("scoord.5", c.text);
        try {
            read_structure("scoord.5", 2, xyz);
            // Reached only when nothing is thrown; the expected message then shows which case got
            // through.
            ADD_FAILURE() << c.message;
        } catch (const InputError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace kevra
