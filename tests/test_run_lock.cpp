// End-to-end: the lock of kevra's working directory where chemists run --
// with the lock rules of an NFS client, and on a file system without locks --
// and the last ways out: the conformers of a run whose coord cannot go back,
// and a QM run that started without coord.

#include <signal.h>    // for kill, SIGTERM
#include <sys/wait.h>  // for WIFEXITED, WEXITSTATUS, WIFSIGNALED, WTERMSIG

#include <filesystem>  // for copy_file, exists, rename, symlink_status
#include <optional>    // for optional
#include <set>         // for set
#include <string>      // for string
#include <vector>      // for vector

#include "program_run.hpp"  // for start_program, wait_program, OutputFiles, ...
#include "qm_gate.hpp"      // for QmGate
#include "testasserts.hpp"

namespace {

namespace fs = std::filesystem;
using kevra::test::files_here;
using kevra::test::OutputFiles;
using kevra::test::ProgramRun;
using kevra::test::QmGate;
using kevra::test::read_file;
using kevra::test::ScratchDir;
using kevra::test::write_file;

const fs::path c_data = fs::path(KEVRA_E2E_DATA) / "kevra";
constexpr const char* c_kevra = KEVRA_BIN_DIR "/kevra";
const std::vector<std::string> c_heldArgv{c_kevra, "-time", "0.5", "-dump", "0.2", "-dftb"};

const std::string c_busy =
    "kevra: another kevra run, or a program it started, is working in this directory (coord is "
    "kept in coord.kevra_save meanwhile). Nothing was changed\n";
const std::string c_noLock =
    "kevra: working without a lock: kevra.lock cannot be locked (No locks available), so a "
    "second kevra run started here is not kept out\n";

void place_fixture() {
    fs::copy_file(c_data / "solvent", "solvent");
    fs::copy_file(c_data / "coord", "coord");
}

/// The environment of a run under the lock rules `rules` ("" for the
/// machine's own).
std::vector<std::string> rules_env(const std::string& rules, const std::string& path) {
    std::vector<std::string> env{path};
    if (!rules.empty()) {
        env.push_back("LD_PRELOAD=" LOCK_RULES_LIB);
        env.push_back("LOCK_RULES=" + rules);
    }
    return env;
}

/// kevra with `argv` under `env`, waited for; a run that does not end is a
/// failure.
ProgramRun run_to_end(const ScratchDir& dir, const std::vector<std::string>& argv,
                      const std::vector<std::string>& env) {
    const OutputFiles output(dir, ".run");
    ProgramRun run;
    const pid_t pid = kevra::test::start_program(argv, env, output.out, output.err);
    const std::optional<int> status = kevra::test::wait_program(pid);
    EXPECT_TRUE(status.has_value()) << "the program did not end";
    run.status = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    run.out = read_file(output.out);
    run.err = read_file(output.err);
    return run;
}

TEST(RunLockRules, TwoRunsExcludeEachOtherWhereverTheyRun) {
    // The same job started twice, the first held in its QM phase: on a local
    // disk and under the rules of an NFS client (which takes no exclusive
    // flock on a directory), the second is refused, prints nothing but its
    // refusal and changes nothing.
    for (const std::string rules : {"", "nfs"}) {
        SCOPED_TRACE("lock rules: " + (rules.empty() ? std::string("local") : rules));
        ScratchDir dir;
        place_fixture();
        const std::string coord = read_file("coord");
        const QmGate gate(dir);
        const OutputFiles output(dir);
        const pid_t first = kevra::test::start_program(
            c_heldArgv, rules_env(rules, gate.search_path()), output.out, output.err);
        ASSERT_GT(first, 0);
        ASSERT_TRUE(gate.wait_arrival()) << read_file(output.err);
        const std::set<std::string> held = files_here();
        const std::string run_copy = read_file("coord");

        const ProgramRun second = run_to_end(dir, c_heldArgv, rules_env(rules, gate.search_path()));
        EXPECT_EQ(2, second.status);
        EXPECT_EQ(c_busy, second.err);
        EXPECT_EQ("", second.out);
        EXPECT_EQ(held, files_here());
        EXPECT_EQ(run_copy, read_file("coord"));
        EXPECT_EQ(coord, read_file("coord.kevra_save"));

        gate.open();
        const std::optional<int> status = kevra::test::wait_program(first);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << read_file(output.err);
        EXPECT_EQ("all done.\n", read_file(output.err));
        EXPECT_EQ(coord, read_file("coord"));
    }
}

TEST(RunLockRules, TheNfsRulesRefuseWhatTheOldLockTook) {
    // What the library stands for: an exclusive flock on a directory fails
    // under the NFS rules, as the lock on the directory itself did there.
    const char* flock_tool = "/usr/bin/flock";
    if (!fs::exists(flock_tool)) {
        GTEST_SKIP() << "no flock command";
    }
    ScratchDir dir;
    for (const std::string rules : {"", "nfs"}) {
        SCOPED_TRACE("lock rules: " + (rules.empty() ? std::string("local") : rules));
        const ProgramRun run =
            run_to_end(dir, {flock_tool, "--nonblock", "--exclusive", ".", "true"},
                       rules_env(rules, "PATH=/usr/bin:/bin"));
        // flock(1) tells a lock that is not to be had from a busy one by
        // its status; only whether it locked matters here.
        EXPECT_EQ(rules.empty(), run.status == 0) << run.status << " " << run.err;
    }
}

TEST(RunLockRules, WithoutLocksTheRunSaysSoAndNeverCallsASaveLeftOver) {
    // A file system without locks: the run says so in one line at its start
    // and works as usual.  A second run meanwhile finds the first one's save
    // and, holding no lock, cannot tell whether that run still works: it
    // says what to check and touches nothing, and the first run ends well.
    ScratchDir dir;
    place_fixture();
    const std::string coord = read_file("coord");
    const ProgramRun plain = run_to_end(dir, {c_kevra, "-time", "0.5", "-dump", "0.2"},
                                        rules_env("", kevra::test::standin_search_path()));
    ASSERT_EQ(0, plain.status) << plain.err;
    const ProgramRun unlocked = run_to_end(dir, {c_kevra, "-time", "0.5", "-dump", "0.2"},
                                           rules_env("nolocks", kevra::test::standin_search_path()));
    EXPECT_EQ(0, unlocked.status);
    EXPECT_EQ(c_noLock + "all done.\n", unlocked.err);
    EXPECT_EQ(plain.out, unlocked.out);
    EXPECT_EQ(coord, read_file("coord"));

    const QmGate gate(dir);
    const OutputFiles output(dir);
    const pid_t first = kevra::test::start_program(
        c_heldArgv, rules_env("nolocks", gate.search_path()), output.out, output.err);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(gate.wait_arrival()) << read_file(output.err);
    const std::set<std::string> held = files_here();
    const ProgramRun second =
        run_to_end(dir, c_heldArgv, rules_env("nolocks", gate.search_path()));
    EXPECT_EQ(2, second.status);
    EXPECT_EQ(c_noLock +
                  "kevra: coord.kevra_save exists, and with no lock on this directory kevra "
                  "cannot tell whether a kevra run, or a program it started (orca, brisko, "
                  "quenna, rmsd), is still working here: make sure that none is (on every "
                  "machine that reaches this directory) before you move anything. If none is, "
                  "coord holds other bytes (a structure of that run). coord.kevra_save is your "
                  "coord: put it back with 'mv coord.kevra_save coord'. Nothing was changed\n",
              second.err);
    EXPECT_EQ("", second.out);
    EXPECT_EQ(held, files_here());
    gate.open();
    const std::optional<int> status = kevra::test::wait_program(first);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(c_noLock + "all done.\n", read_file(output.err));
    EXPECT_EQ(coord, read_file("coord"));
}

TEST(OneRunResults, TheConformersAreWrittenWhenCoordCannotGoBack) {
    // A run without a QM option whose save is moved away or replaced while
    // it works (here by the rmsd that -enan runs, before the conformers are
    // written): the conformers are written all the same, then the run says
    // that coord is not back, with status 2.
    struct Case {
        const char* what;
        const char* tamper;  ///< shell commands run in the working directory
        const char* says;
    };
    const Case cases[] = {
        {"save moved away", "mv coord.kevra_save moved.coord",
         "kevra: cannot put coord back: coord.kevra_save, where your coord was kept, is gone "
         "(moved or removed during the run); coord is left as it is\n"},
        {"save replaced", "mv coord.kevra_save moved.coord && echo other >coord.kevra_save",
         "kevra: cannot put coord back: coord.kevra_save is no longer the file your coord was "
         "moved to (replaced during the run); it and coord are left as they are\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        place_fixture();
        const std::string coord = read_file("coord");
        // The rmsd first on PATH tampers once, then runs the real one.
        const fs::path bin = dir.path().string() + ".bin";
        fs::create_directory(bin);
        write_file(bin / "rmsd", std::string("#!/bin/sh\n"
                                             "if [ ! -e '") +
                                     bin.string() + "/done' ]; then : >'" + bin.string() +
                                     "/done'; " + c.tamper +
                                     "; fi\n"
                                     "exec '" KEVRA_BIN_DIR "/rmsd' \"$@\"\n");
        fs::permissions(bin / "rmsd", fs::perms::owner_all);
        const ProgramRun run =
            run_to_end(dir, {c_kevra, "-time", "1", "-dump", "0.1", "-enan"},
                       {kevra::test::standin_search_path(bin.string() + ":")});
        const bool tampered = fs::exists(bin / "done");
        fs::remove_all(bin);
        ASSERT_TRUE(tampered) << "rmsd was never run";
        EXPECT_EQ(2, run.status);
        EXPECT_EQ(c.says, run.err);
        // Every conformer the report names is there, whole.
        const auto listed = run.out.find("written to <scoord.nnn>");
        ASSERT_NE(listed, std::string::npos) << run.out;
        EXPECT_TRUE(fs::exists("scoord.1"));
        kevra::test::expect_whole_structure_files();
        EXPECT_EQ(coord, read_file("moved.coord"));
    }
}

TEST(OneRunNoCoord, AQmRunThatStartedWithoutCoordLeavesNone) {
    // The structure comes from solvent; the QM jobs write theirs to coord,
    // which goes at the end, also when a stop ends the run.
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped by SIGTERM" : "to its end");
        ScratchDir dir;
        fs::copy_file(c_data / "solvent", "solvent");
        const QmGate gate(dir);
        const OutputFiles output(dir);
        const pid_t pid =
            kevra::test::start_program(c_heldArgv, {gate.search_path()}, output.out, output.err);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(gate.wait_arrival()) << read_file(output.err);
        EXPECT_TRUE(fs::exists("coord"));  // the QM job's structure
        if (stopped) {
            ASSERT_EQ(0, kill(pid, SIGTERM));
        } else {
            gate.open();
        }
        const std::optional<int> status = kevra::test::wait_program(pid);
        ASSERT_TRUE(status.has_value());
        if (stopped) {
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
        } else {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << read_file(output.err);
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status("coord")));
        EXPECT_FALSE(fs::exists(fs::symlink_status("coord.kevra_save")));
    }
}

}  // namespace
