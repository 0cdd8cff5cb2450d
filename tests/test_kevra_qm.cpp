// End-to-end runs of kevra's QM refinement with the stand-ins of tests/standins
// for quenna, brisko and ORCA, and the built rmsd.

#include <algorithm>   // for count, find
#include <filesystem>  // for copy_file, directory_iterator, exists
#include <set>         // for set
#include <sstream>     // for istringstream
#include <string>      // for string
#include <vector>      // for vector

#include "program_run.hpp"  // for ProgramRun, run_captured, files_here
#include "testasserts.hpp"

namespace {

namespace fs = std::filesystem;
using kevra::test::files_here;
using kevra::test::read_file;
using kevra::test::ScratchDir;

using QmRun = kevra::test::ProgramRun;

// Runs kevra with the stand-ins and rmsd first on PATH; `env` is put in front
// of the command (e.g. "KEVRA_STANDIN_FAIL=empty ").
QmRun run_kevra(const ScratchDir& dir, const std::string& env, const std::string& args) {
    return kevra::test::run_captured(dir, env + "PATH='" KEVRA_SOURCE_DIR "/tests/standins':'" KEVRA_BIN_DIR
                                              "':\"$PATH\" '" KEVRA_BIN_DIR "/kevra' " + args);
}

void copy_fixture(const fs::path& from) {
    for (const char* name : {"solvent", "coord"}) {
        fs::copy_file(from / name, name);
    }
}

std::vector<std::string> lines_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        lines.push_back(l);
    }
    return lines;
}

TEST(KevraQm, RefinedRunWritesConformersAndRestoresCoord) {
    if (!fs::exists(KEVRA_BIN_DIR "/rmsd")) {
        GTEST_SKIP() << "rmsd is not built";
    }
    // Ethylene glycol: this short run leaves two force-field conformers.
    ScratchDir dir;
    copy_fixture(KEVRA_SOURCE_DIR "/examples/ethylene_glycol");
    const std::string coord = read_file("coord");
    const QmRun run = run_kevra(dir, "", "-time 1 -dump 0.1 -hf3cO");
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("all done.\n", run.err);
    EXPECT_NE(run.out.find("\n * QM refinement requested *\n"), std::string::npos);

    // Every single point comes before the first optimisation.
    const std::string sp = "orca inp: ! loosescf smallprint printgap nopop";
    const std::string opt = "orca inp: ! looseopt smallprint printgap nopop";
    const std::vector<std::string> log = lines_of(read_file("standin.log"));
    const auto first_opt = std::find(log.begin(), log.end(), opt);
    ASSERT_NE(first_opt, log.end());
    EXPECT_EQ(first_opt - log.begin(), std::count(log.begin(), log.end(), sp));
    const long nopt = std::count(log.begin(), log.end(), opt);
    EXPECT_EQ(static_cast<long>(log.size()), (first_opt - log.begin()) + nopt);

    // The final conformers, and nothing left of the work files but the QM
    // programs' own output.
    const auto wr = run.out.find(" conformers wr:itten to file(s)");
    ASSERT_NE(wr, std::string::npos);
    const int n = std::stoi(run.out.substr(wr - 4, 4));
    EXPECT_GE(n, 2);
    EXPECT_GE(nopt, n);
    std::set<std::string> expected{"solvent",    "coord", "standin.log", "kevra_qm.out", "inp",
                                   "inp.engrad", "ORCA.XYZ", "zelta.trj"};
    for (int k = 1; k <= 4; ++k) {
        expected.insert("zelta.trj." + std::to_string(k));
    }
    for (int u = 1; u <= n; ++u) {
        expected.insert("scoord." + std::to_string(u));
    }
    EXPECT_EQ(expected, files_here());
    EXPECT_EQ(coord, read_file("coord"));
}

TEST(KevraQm, QuennaSinglePointsThenBriskoOptimisations) {
    if (!fs::exists(KEVRA_BIN_DIR "/rmsd")) {
        GTEST_SKIP() << "rmsd is not built";
    }
    ScratchDir dir;
    copy_fixture(KEVRA_SOURCE_DIR "/examples/ethylene_glycol");
    const std::string coord = read_file("coord");
    const QmRun run = run_kevra(dir, "", "-time 1 -dump 0.1 -dftb");
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("all done.\n", run.err);
    const std::vector<std::string> log = lines_of(read_file("standin.log"));
    const auto first_opt = std::find(log.begin(), log.end(), "brisko -dftb");
    ASSERT_NE(first_opt, log.end());
    EXPECT_GE(first_opt - log.begin(), 1);
    EXPECT_EQ(first_opt - log.begin(), std::count(log.begin(), log.end(), "quenna -dftb"));
    EXPECT_EQ(log.end() - first_opt, std::count(log.begin(), log.end(), "brisko -dftb"));
    EXPECT_NE(run.out.find(" conformers wr:itten to file(s)"), std::string::npos);
    EXPECT_TRUE(fs::exists("scoord.1"));
    EXPECT_FALSE(fs::exists("tmpcoord_kevra.1"));
    EXPECT_FALSE(fs::exists("coord.kevra_save"));
    EXPECT_EQ(coord, read_file("coord"));
}

TEST(KevraQm, FailedQmJobEndsTheRunWithCoordBack) {
    if (!fs::exists(KEVRA_BIN_DIR "/rmsd")) {
        GTEST_SKIP() << "rmsd is not built";
    }
    ScratchDir dir;
    copy_fixture(fs::path(KEVRA_E2E_DATA) / "kevra");
    const std::string coord = read_file("coord");
    const QmRun run = run_kevra(dir, "KEVRA_STANDIN_FAIL=nonumber ", "-time 0.5 -dump 0.2 -dftb");
    EXPECT_EQ(2, run.status);
    EXPECT_EQ(0u, run.err.rfind("kevra: .QUENNA, line 1: ", 0)) << run.err;
    EXPECT_EQ(coord, read_file("coord"));
    EXPECT_FALSE(fs::exists("coord.kevra_save"));
}

}  // namespace
