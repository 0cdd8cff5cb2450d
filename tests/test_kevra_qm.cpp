// End-to-end runs of kevra's QM refinement with the stand-ins of tests/standins
// for quenna, brisko and ORCA, and the built rmsd.

#include <algorithm>   // for count, find
#include <filesystem>  // for copy_file, directory_iterator, exists
#include <optional>    // for optional
#include <set>         // for set
#include <sstream>     // for istringstream
#include <string>      // for string
#include <utility>     // for pair
#include <vector>      // for vector

#include "fixture.hpp"       // for place_fixture, place_example
#include "program_run.hpp"   // for ProgramRun, run_kevra, run_captured, files_here
#include "testasserts.hpp"
#include "unprivileged.hpp"  // for Unprivileged

namespace {

namespace fs = std::filesystem;
using kevra::test::files_here;
using kevra::test::place_example;
using kevra::test::place_fixture;
using kevra::test::read_file;
using kevra::test::run_kevra;
using kevra::test::ScratchDir;

using QmRun = kevra::test::ProgramRun;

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
    place_example("ethylene_glycol");
    const std::string coord = read_file("coord");
    const QmRun run = run_kevra(dir, "-time 1 -dump 0.1 -hf3cO");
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
    place_example("ethylene_glycol");
    const std::string coord = read_file("coord");
    const QmRun run = run_kevra(dir, "-time 1 -dump 0.1 -dftb");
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
    kevra::test::expect_coord_as_placed(kevra::test::Coord::File, coord);
}

TEST(KevraQm, FailedQmJobEndsTheRunWithCoordBack) {
    if (!fs::exists(KEVRA_BIN_DIR "/rmsd")) {
        GTEST_SKIP() << "rmsd is not built";
    }
    ScratchDir dir;
    place_fixture();
    const std::string coord = read_file("coord");
    const QmRun run = run_kevra(dir, "-time 0.5 -dump 0.2 -dftb", "KEVRA_STANDIN_FAIL=nonumber ");
    EXPECT_EQ(2, run.status);
    EXPECT_EQ(0u, run.err.rfind("kevra: .QUENNA, line 1: ", 0)) << run.err;
    kevra::test::expect_coord_as_placed(kevra::test::Coord::File, coord);
}

// An outside program that cannot be run: the run ends with the result that is
// missing, the command as the shell got it and why, and coord back.
TEST(KevraQm, AProgramThatCannotRunIsNamedWithItsCause) {
    const std::string bin = KEVRA_BIN_DIR;
    const std::string standins = KEVRA_SOURCE_DIR "/tests/standins";
    // Programs that are there but whose interpreter is missing: the shell
    // finds none to run (status 127).
    const std::string gone = standins + "/no_interpreter";
    const struct {
        const char* what;
        std::string path;  // the whole search path of the run
        const char* args;
        std::string message;  // the last line of standard error, before `kept`
    } cases[] = {
        {"quenna without its interpreter", bin + ":" + gone + ":/usr/bin:/bin", "-dftb",
         "kevra: .QUENNA: not written by \"quenna -dftb  > kevra_qm.out\" (the command could not "
         "be found: status 127)"},
        {"quenna not a program", "noexec:" + bin + ":" + gone + ":/usr/bin:/bin", "-dftb",
         "kevra: .QUENNA: not written by \"quenna -dftb  > kevra_qm.out\" (the command could not "
         "be run: status 126)"},
        {"quenna but a brisko without its interpreter",
         "quenna_only:" + bin + ":" + gone + ":/usr/bin:/bin", "-mopac",
         "kevra: .QUENNA: not written by \"brisko -mopac > kevra_qm.out\" (the command could not "
         "be found: status 127)"},
        {"orca without its interpreter", bin + ":" + gone + ":/usr/bin:/bin", "-hf3cO",
         "kevra: kevra_qm.out: no \"FINAL SINGLE POINT ENERGY\" record written by \"orca inp > "
         "kevra_qm.out\" (the command could not be found: status 127)"},
        {"rmsd without its interpreter for -enan", gone + ":" + standins + ":/usr/bin:/bin", "-enan",
         "kevra: .RMSD: not written by \"rmsd   scoord.1    scoord.0 >/dev/null\" (the command "
         "could not be found: status 127)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        place_example("ethylene_glycol");
        const std::string coord = read_file("coord");
        // An executable file that is no program: the shell says "Exec format
        // error" and ends with 126.
        fs::create_directory("noexec");
        kevra::test::write_file("noexec/quenna", "\x7f" "ELF and nothing else\n");
        fs::permissions("noexec/quenna", fs::perms::owner_all, fs::perm_options::add);
        fs::create_directory("quenna_only");
        kevra::test::write_file("quenna_only/quenna",
                                "#!/bin/sh\nexec '" + standins + "/quenna' \"$@\"\n");
        fs::permissions("quenna_only/quenna", fs::perms::owner_all, fs::perm_options::add);
        const QmRun run = kevra::test::run_captured(
            dir, "PATH='" + c.path + "' '" + bin + "/kevra' -time 0.2 -dump 0.1 " + c.args);
        EXPECT_EQ(2, run.status);
        // After its error a run says what its structure files hold: the
        // force-field conformer of a failed refinement, the snapshots where
        // the -enan comparison failed.
        const bool qm = std::string(c.args) != "-enan";
        const std::string left =
            qm ? "kevra: scoord.1 is the only force-field conformer"
               : "kevra: scoord.0 is the optimised input, scoord.1 to scoord.4 optimised snapshots "
                 "of the dynamics and scoord.5 to scoord.198 unoptimised snapshots of the "
                 "equilibration";
        const std::vector<std::string> lines = lines_of(run.err);
        ASSERT_GE(lines.size(), 2u) << run.err;
        EXPECT_EQ(c.message, lines[lines.size() - 2]) << run.err;
        EXPECT_EQ(left, lines.back());
        kevra::test::expect_coord_as_placed(kevra::test::Coord::File, coord);
    }
}

/// The user of the process-limit test: none of the machine's own users, and
/// no other test runs as it.
constexpr int c_processLimitUser = 64321;

// Under a process limit the shell cannot be started at all: the message says
// so with the system's reason.  Root is not held to the limit, so the run is
// made as an unprivileged user there.
TEST(KevraQm, AProgramThatCannotBeStartedIsNamedWithItsCause) {
    ScratchDir dir;
    place_example("ethylene_glycol");
    const std::string coord = read_file("coord");
    // A user of this test's own: the limit counts every process of the user.
    const kevra::test::Unprivileged user(c_processLimitUser);
    if (const std::string why = user.unavailable(KEVRA_BIN_DIR "/kevra"); !why.empty()) {
        GTEST_SKIP() << why;
    }
    user.open_working_directory();
    const QmRun run = kevra::test::run_captured(
        dir, "OMP_NUM_THREADS=1 PATH='" KEVRA_SOURCE_DIR "/tests/standins':'" KEVRA_BIN_DIR
             "':\"$PATH\" exec prlimit --nproc=1 " + user.shell_words() + "'" KEVRA_BIN_DIR
             "/kevra' -time 1 -dump 0.1 -dftb");
    EXPECT_EQ(2, run.status);
    EXPECT_EQ("kevra: .RMSD: not written by \"rmsd tmpcoord1 tmpcoord2 >/dev/null\" (could not be "
              "started: Resource temporarily unavailable)\n"
              "kevra: scoord.1 to scoord.2 are the force-field conformers, in energy order\n",
              run.err);
    kevra::test::expect_coord_as_placed(kevra::test::Coord::File, coord);
}

// No thread of kevra's but the main one is alive while an outside program
// runs: each would count against a process limit in the program's place.
// Stand-ins first on PATH note kevra's thread count and run what they stand
// for.
TEST(KevraQm, NoWorkerThreadLivesWhileAnOutsideProgramRuns) {
    ScratchDir dir;
    place_example("ethylene_glycol");
    fs::create_directory("wrap");
    const std::pair<const char*, std::string> programs[] = {
        {"rmsd", KEVRA_BIN_DIR "/rmsd"},
        {"quenna", KEVRA_SOURCE_DIR "/tests/standins/quenna"},
        {"brisko", KEVRA_SOURCE_DIR "/tests/standins/brisko"},
    };
    for (const auto& [name, real] : programs) {
        const std::string file = std::string("wrap/") + name;
        // Shell builtins only: kevra is the nearest ancestor named so (the
        // shell of the command may stand between).
        kevra::test::write_file(file, std::string("#!/bin/sh\n"
                                                  "threads() {\n"
                                                  "    p=$PPID\n"
                                                  "    while [ \"$p\" -gt 1 ]; do\n"
                                                  "        read -r comm </proc/$p/comm\n"
                                                  "        if [ \"$comm\" = kevra ]; then\n"
                                                  "            while read -r key value; do\n"
                                                  "                [ \"$key\" = Threads: ] && echo \"$key $value\"\n"
                                                  "            done </proc/$p/status\n"
                                                  "            return\n"
                                                  "        fi\n"
                                                  "        read -r stat </proc/$p/stat\n"
                                                  "        set -- $stat\n"
                                                  "        p=$4\n"
                                                  "    done\n"
                                                  "    echo without kevra\n"
                                                  "}\n"
                                                  "echo \"") +
                                          name + " $(threads)\" >>threads.log\n" + "exec '" + real +
                                          "' \"$@\"\n");
        fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
    }
    const QmRun run = kevra::test::run_captured(
        dir, "OMP_NUM_THREADS=8 PATH=wrap:'" KEVRA_BIN_DIR "':\"$PATH\" '" KEVRA_BIN_DIR
             "/kevra' -time 1 -dump 0.5 -enan -dftb");
    ASSERT_EQ(0, run.status) << run.err;
    std::set<std::string> seen;
    for (const std::string& line : lines_of(read_file("threads.log"))) {
        seen.insert(line);
    }
    EXPECT_EQ((std::set<std::string>{"rmsd Threads: 1", "quenna Threads: 1", "brisko Threads: 1"}),
              seen);
}

}  // namespace
