// End-to-end runs of kevra's QM refinement with the stand-ins of tests/standins
// for quenna, brisko and ORCA, and the built rmsd.

#include <algorithm>   // for count, find
#include <cstdlib>     // for getenv
#include <filesystem>  // for copy_file, create_directory, directory_iterator, exists, remove_all
#include <map>         // for map
#include <optional>    // for optional
#include <set>         // for set
#include <sstream>     // for istringstream
#include <string>      // for string
#include <utility>     // for pair
#include <vector>      // for vector

#include "directory_image.hpp"  // for directory_image
#include "fixture.hpp"       // for place_fixture, place_example, expect_coord_as_placed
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

// The refined conformers and the report of a short -dftb run, byte for byte.
// The stored files in tests/data/kevra/refined_dftb were written by this run
// (the small test molecule, "-time 1 -dump 0.1 -dftb", the stand-ins and the
// built rmsd first on PATH); KEVRA_UPDATE_GOLDEN=1 rewrites them (check every
// changed byte before committing them).  The refinement starts from the
// force-field conformers as the ensemble holds them: had the force-field
// files been written by turning the ensemble's own structures into their
// principal axes, the refined files would differ here.
TEST(KevraQm, RefinedConformersAndReportAsStored) {
    if (!fs::exists(KEVRA_BIN_DIR "/rmsd")) {
        GTEST_SKIP() << "rmsd is not built";
    }
    ScratchDir dir;
    place_fixture();
    const QmRun run = run_kevra(dir, "-time 1 -dump 0.1 -dftb");
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("all done.\n", run.err);
    const fs::path stored = KEVRA_E2E_DATA "/kevra/refined_dftb";
    std::set<std::string> written;
    for (const std::string& name : files_here()) {
        if (name.rfind("scoord.", 0) == 0) {
            written.insert(name);
        }
    }
    if (std::getenv("KEVRA_UPDATE_GOLDEN") != nullptr) {
        fs::remove_all(stored);
        fs::create_directory(stored);
        kevra::test::write_file(stored / "report.out", run.out);
        for (const std::string& name : written) {
            fs::copy_file(name, stored / name);
        }
    }
    std::set<std::string> expected;
    for (const fs::directory_entry& e : fs::directory_iterator(stored)) {
        if (e.path().filename() != "report.out") {
            expected.insert(e.path().filename().string());
        }
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(expected, written);
    for (const std::string& name : expected) {
        EXPECT_EQ(read_file(stored / name), read_file(name)) << name;
    }
    EXPECT_EQ(read_file(stored / "report.out"), run.out);
}

// A .CHRG or .UHF that the ORCA jobs could not read refuses the run at once,
// as a missing program does: status 2, the reader's message and "Nothing was
// changed", nothing printed, nothing written (no lock either), coord
// untouched.
TEST(KevraQm, AMalformedChargeOrSpinFileIsRefusedBeforeAnythingIsChanged) {
    const struct {
        const char* file;
        const char* content;  // nullptr: a directory
        const char* option;
        std::string message;
    } cases[] = {
        {".CHRG", "abc\n", "-hf-3cO", ".CHRG, line 1: 'abc' is not an integer"},
        {".CHRG", "1.5\n", "-dftO", ".CHRG, line 1: '1.5' is not an integer"},
        {".CHRG", "", "-hf3cO", ".CHRG, line 1: expected 1 value, found 0"},
        {".CHRG", nullptr, "-hf3cO", ".CHRG: cannot open (a directory)"},
        {".UHF", "abc\n", "-dftO", ".UHF, line 1: 'abc' is not an integer"},
        {".UHF", "1.5\n", "-hf3cO", ".UHF, line 1: '1.5' is not an integer"},
        {".UHF", "\n  \n", "-hf-3cO", ".UHF, line 3: expected 1 value, found 0"},
        {".UHF", nullptr, "-dftO", ".UHF: cannot open (a directory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + (c.content ? c.content : "(directory)"));
        ScratchDir dir;
        place_fixture();
        if (c.content != nullptr) {
            kevra::test::write_file(c.file, c.content);
        } else {
            fs::create_directory(c.file);
        }
        const std::map<std::string, std::string> before = kevra::test::directory_image();
        const QmRun run = run_kevra(dir, std::string("-time 0.2 -dump 0.1 ") + c.option);
        EXPECT_EQ(2, run.status);
        EXPECT_EQ("kevra: " + c.message + ". Nothing was changed\n", run.err);
        EXPECT_EQ("", run.out);
        EXPECT_EQ(before, kevra::test::directory_image());
        EXPECT_FALSE(fs::exists(fs::symlink_status(kevra::c_lockFile)));
        kevra::test::expect_coord_as_placed();
    }
}

// A valid .CHRG and .UHF pass the early check, and every ORCA job still gets
// them: the last job's input carries the charge of .CHRG and the unpaired
// electrons of .UHF (ethylene glycol has 34 electrons: with the charge -1 it
// would be a doublet without .UHF).
TEST(KevraQm, ValidChargeAndSpinFilesReachTheOrcaJobs) {
    if (!fs::exists(KEVRA_BIN_DIR "/rmsd")) {
        GTEST_SKIP() << "rmsd is not built";
    }
    ScratchDir dir;
    place_fixture();
    kevra::test::write_file(".CHRG", " -1 0\n");
    kevra::test::write_file(".UHF", "2\n");
    const QmRun run = run_kevra(dir, "-time 0.2 -dump 0.1 -hf-3cO");
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("all done.\n", run.err);
    EXPECT_EQ("! looseopt smallprint printgap nopop\n! hf-3c\n* xyzfile  -1   3 ORCA.XYZ\n",
              read_file("inp"));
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
