// End-to-end runs of kevra on a small molecule in a scratch directory.

#include <algorithm>   // for is_sorted
#include <filesystem>  // for directory_iterator, copy_file, exists
#include <set>         // for set
#include <sstream>     // for istringstream
#include <string>      // for string
#include <vector>      // for vector

#include "fixture.hpp"      // for place_fixture
#include "program_run.hpp"  // for ProgramRun, run_captured, files_here
#include "structio/worknames.hpp"  // for c_lockFile
#include "testasserts.hpp"

namespace {

namespace fs = std::filesystem;
using kevra::test::files_here;
using kevra::test::place_fixture;
using kevra::test::read_file;
using kevra::test::ScratchDir;
using kevra::test::write_file;

// A short run: 1 ps per annealing run, a snapshot every 0.1 ps.
const std::vector<std::string> c_shortRun{"-time", "1", "-dump", "0.1"};

using KevraRun = kevra::test::ProgramRun;

// Runs the built kevra in the current directory with rmsd first on PATH.
KevraRun run_kevra(const ScratchDir& dir, const std::vector<std::string>& args) {
    std::string cmd = "PATH='" KEVRA_BIN_DIR "':\"$PATH\" '" KEVRA_BIN_DIR "/kevra'";
    for (const std::string& a : args) {
        cmd += " '" + a + "'";
    }
    return kevra::test::run_captured(dir, cmd);
}



// The relative energies of the ordered list, in list order.
std::vector<double> listed_energies(const std::string& out) {
    std::vector<double> de;
    std::istringstream lines(out);
    std::string line;
    int place = 0;
    while (std::getline(lines, line)) {
        const auto at = line.find(" dE (kcal):");
        if (at == std::string::npos) {
            continue;
        }
        EXPECT_EQ(std::stoi(line.substr(0, at)), ++place) << line;
        de.push_back(std::stod(line.substr(at + 11)));
    }
    return de;
}

TEST(KevraProgram, ShortRunWritesOrderedConformers) {
    ScratchDir dir;
    place_fixture();
    write_file("scoord.1.bak", "keep me\n");
    write_file("scoord.x", "keep me\n");
    fs::create_directories("scoord.999/inside");  // a directory is no work file
    const std::string coord = read_file("coord");

    const KevraRun run = run_kevra(dir, c_shortRun);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "all done.\n");
    // The whole report, line for line; KEVRA_UPDATE_GOLDEN=1 rewrites the
    // expected file (check every changed line before committing it).
    const std::string golden = KEVRA_E2E_DATA "/kevra/short_run.out";
    if (std::getenv("KEVRA_UPDATE_GOLDEN") != nullptr) {
        write_file(golden, run.out);
    }
    EXPECT_EQ(run.out, read_file(golden));

    const std::vector<double> de = listed_energies(run.out);
    ASSERT_FALSE(de.empty());
    EXPECT_TRUE(std::is_sorted(de.begin(), de.end()));
    EXPECT_NE(std::find(de.begin(), de.end(), 0.0), de.end());  // the optimized input

    std::set<std::string> expected{"solvent", "coord", "scoord.1.bak", "scoord.x", "scoord.999", "zelta.trj"};
    for (int k = 1; k <= 4; ++k) {
        expected.insert("zelta.trj." + std::to_string(k));
    }
    for (std::size_t u = 1; u <= de.size(); ++u) {
        expected.insert("scoord." + std::to_string(u));
    }
    EXPECT_EQ(files_here(), expected);
    EXPECT_EQ("", read_file(kevra::c_lockFile));  // the lock file stays, empty
    EXPECT_EQ(read_file("coord"), coord);
    EXPECT_EQ(read_file("scoord.1.bak"), "keep me\n");
    const std::string first = read_file("scoord.1");
    EXPECT_EQ(first.rfind("$coord\n", 0), 0u);
    EXPECT_NE(first.find("$end"), std::string::npos);

    // A second run in a fresh directory gives the same report and files.
    std::vector<std::string> files1;
    for (std::size_t u = 1; u <= de.size(); ++u) {
        files1.push_back(read_file("scoord." + std::to_string(u)));
    }
    ScratchDir again;
    place_fixture();
    const KevraRun run2 = run_kevra(again, c_shortRun);
    ASSERT_EQ(run2.status, 0) << run2.err;
    EXPECT_EQ(run2.out, run.out);
    for (std::size_t u = 1; u <= de.size(); ++u) {
        EXPECT_EQ(read_file("scoord." + std::to_string(u)), files1[u - 1]) << u;
    }
}

TEST(KevraProgram, RefusalsTouchNothing) {
    const std::vector<std::vector<std::string>> refused{
        {"-dump", "0"}, {"-dump", "0.0005"}, {"-time", "-1"}, {"-temp", "-5"}, {"-time", "1E7"},
        {"-time", "1", "-dump", "0.1", "-enan", "-dump"}};
    for (const std::vector<std::string>& args : refused) {
        ScratchDir dir;
        place_fixture();
        const std::set<std::string> before = files_here();
        const KevraRun run = run_kevra(dir, args);
        EXPECT_EQ(run.status, 2) << args[0] << " " << args[1];
        EXPECT_EQ(run.err.rfind("kevra: ", 0), 0u) << run.err;
        EXPECT_EQ(files_here(), before);
    }

    ScratchDir dir;
    place_fixture();
    write_file("coord.kevra_save", "an older save\n");
    const std::string coord = read_file("coord");
    const KevraRun run = run_kevra(dir, c_shortRun);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("coord.kevra_save"), std::string::npos) << run.err;
    EXPECT_EQ(files_here(), (std::set<std::string>{"solvent", "coord", "coord.kevra_save"}));
    EXPECT_EQ(read_file("coord.kevra_save"), "an older save\n");
    EXPECT_EQ(read_file("coord"), coord);

    // A molecule with an element the dynamics has no mass for (a hydrogen made
    // neodymium) is refused before any work file is written; coord is back.
    ScratchDir massless;
    place_fixture();
    std::string solvent = read_file("solvent");
    std::size_t line = 0;
    for (int k = 0; k < 9; ++k) {  // atom 8 stands on the tenth record
        line = solvent.find('\n', line) + 1;
    }
    ASSERT_EQ(solvent.compare(line, 2, "1 "), 0);
    solvent.replace(line, 1, "60");
    write_file("solvent", solvent);
    const KevraRun noMass = run_kevra(massless, c_shortRun);
    EXPECT_EQ(noMass.status, 2);
    EXPECT_NE(noMass.err.find("element 60"), std::string::npos) << noMass.err;
    EXPECT_EQ(files_here(), (std::set<std::string>{"solvent", "coord"}));
    EXPECT_EQ(read_file("coord"), coord);
}

TEST(KevraProgram, HelpAndBadSolvent) {
    ScratchDir dir;
    const KevraRun help = run_kevra(dir, {"-temp", "800", "-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, read_file(KEVRA_SOURCE_DIR "/src/search/tests/data/banner.txt") +
                            read_file(KEVRA_SOURCE_DIR "/src/search/tests/data/help.txt"));
    EXPECT_TRUE(files_here().empty());

    // A truncated force field ends the run with the file named; coord is put back.
    write_file("coord", "user coord\n");
    const std::string solvent = read_file(fs::path(KEVRA_E2E_DATA) / "kevra" / "solvent");
    write_file("solvent", solvent.substr(0, solvent.size() / 2));
    const KevraRun bad = run_kevra(dir, c_shortRun);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err.rfind("kevra: solvent, line ", 0), 0u) << bad.err;
    EXPECT_EQ(files_here(), (std::set<std::string>{"solvent", "coord"}));
    EXPECT_EQ(read_file("coord"), "user coord\n");

    fs::remove("solvent");
    const KevraRun missing = run_kevra(dir, c_shortRun);
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("solvent"), std::string::npos) << missing.err;
    EXPECT_EQ(files_here(), (std::set<std::string>{"coord"}));
}

TEST(KevraProgram, EnanKeepsTheSameFiles) {
    if (!fs::exists(KEVRA_BIN_DIR "/rmsd")) {
        GTEST_SKIP() << "rmsd is not built";
    }
    ScratchDir dir;
    place_fixture();
    // Eight snapshots keep the number of rmsd runs small.
    const KevraRun plain = run_kevra(dir, {"-time", "0.2", "-dump", "0.1"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const KevraRun run = run_kevra(dir, {"-time", "0.2", "-dump", "0.1", "-enan"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<double> de = listed_energies(run.out);
    ASSERT_FALSE(de.empty());
    // Keeping mirror images apart can only keep more conformers of the chiral molecule.
    EXPECT_GE(de.size(), listed_energies(plain.out).size());
    EXPECT_FALSE(fs::exists(".RMSD"));
    EXPECT_TRUE(fs::exists("scoord." + std::to_string(de.size())));
    EXPECT_FALSE(fs::exists("scoord." + std::to_string(de.size() + 1)));
}

}  // namespace
