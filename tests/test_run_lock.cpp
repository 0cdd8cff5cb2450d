// End-to-end: the lock of kevra's working directory where chemists run --
// with the lock rules of an NFS client, and on a file system without locks.

#include <sys/wait.h>  // for WIFEXITED, WEXITSTATUS

#include <filesystem>  // for copy_file, exists, rename, symlink_status
#include <optional>    // for optional
#include <set>         // for set
#include <string>      // for string
#include <vector>      // for vector

#include "fixture.hpp"      // for place_fixture
#include "program_run.hpp"  // for start_program, wait_program, run_program, OutputFiles, ...
#include "qm_gate.hpp"      // for QmGate
#include "testasserts.hpp"

namespace {

namespace fs = std::filesystem;
using kevra::test::files_here;
using kevra::test::OutputFiles;
using kevra::test::place_fixture;
using kevra::test::ProgramRun;
using kevra::test::QmGate;
using kevra::test::read_file;
using kevra::test::run_program;
using kevra::test::ScratchDir;

constexpr const char* c_kevra = KEVRA_BIN_DIR "/kevra";
const std::vector<std::string> c_heldArgv{c_kevra, "-time", "0.5", "-dump", "0.2", "-dftb"};

const std::string c_busy =
    "kevra: another kevra run, or a program it started, is working in this directory (coord is "
    "kept in coord.kevra_save meanwhile). Nothing was changed\n";
const std::string c_noLock =
    "kevra: working without a lock: kevra.lock cannot be locked (No locks available), so a "
    "second kevra run started here is not kept out\n";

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
        const pid_t first =
            gate.start_held(c_heldArgv, rules_env(rules, gate.search_path()), output);
        ASSERT_GT(first, 0);
        const std::set<std::string> held = files_here();
        const std::string run_copy = read_file("coord");

        const ProgramRun second =
            run_program(dir, c_heldArgv, rules_env(rules, gate.search_path()));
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
            run_program(dir, {flock_tool, "--nonblock", "--exclusive", ".", "true"},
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
    const ProgramRun plain = run_program(dir, {c_kevra, "-time", "0.5", "-dump", "0.2"},
                                         rules_env("", kevra::test::standin_search_path()));
    ASSERT_EQ(0, plain.status) << plain.err;
    const ProgramRun unlocked =
        run_program(dir, {c_kevra, "-time", "0.5", "-dump", "0.2"},
                    rules_env("nolocks", kevra::test::standin_search_path()));
    EXPECT_EQ(0, unlocked.status);
    EXPECT_EQ(c_noLock + "all done.\n", unlocked.err);
    EXPECT_EQ(plain.out, unlocked.out);
    EXPECT_EQ(coord, read_file("coord"));

    const QmGate gate(dir);
    const OutputFiles output(dir);
    const pid_t first =
        gate.start_held(c_heldArgv, rules_env("nolocks", gate.search_path()), output);
    ASSERT_GT(first, 0);
    const std::set<std::string> held = files_here();
    const ProgramRun second =
        run_program(dir, c_heldArgv, rules_env("nolocks", gate.search_path()));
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

}  // namespace
