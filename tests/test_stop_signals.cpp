// End-to-end runs stopped from outside: kevra by a stop signal (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, a batch system's SIGUSR1, SIGUSR2, SIGALRM or
// SIGXCPU, a real-time signal) in its force-field phase and while a QM
// stand-in runs, sent to kevra alone or to its process group (as Ctrl-C and
// Ctrl-\ send it), also when its parent started it with the stop signals
// blocked or one of them ignored; tolmic while rmsd runs.

#include <signal.h>        // for SIGINT, SIGTERM, ..., SIGRTMIN, kill
#include <sys/resource.h>  // for getrlimit, setrlimit, RLIMIT_CORE
#include <sys/wait.h>      // for WIFSIGNALED, WTERMSIG

#include <filesystem>  // for copy_file, create_symlink, exists, is_symlink
#include <optional>    // for optional
#include <ostream>     // for ostream
#include <set>         // for set
#include <string>      // for string
#include <vector>      // for vector

#include "fixture.hpp"           // for Coord, place_fixture, expect_coord_as_placed, ...
#include "program_run.hpp"       // for start_program, wait_program, OutputFiles, ...
#include "stop_signal_list.hpp"  // for stop_signal_list
#include "structio/worknames.hpp"  // for c_lockFile
#include "testasserts.hpp"

namespace {

namespace fs = std::filesystem;
using kevra::test::Coord;
using kevra::test::expect_coord_as_placed;
using kevra::test::files_here;
using kevra::test::OutputFiles;
using kevra::test::place_fixture;
using kevra::test::read_file;
using kevra::test::ScratchDir;

enum class Phase { ForceField, Qm };
enum class Target { Kevra, Group };
/// The signal mask kevra starts with: empty, or with the stop signals
/// blocked, as a parent that blocks them hands them down.
enum class Mask { Empty, StopsBlocked };

struct StopCase {
    const char* name;
    Phase phase;
    int sig;
    Target target;
    Coord coord;
    Mask mask = Mask::Empty;
    /// A stop signal that the parent ignores when it starts kevra, and that
    /// is sent before `sig` (0: none).  Its number is below that of `sig`, so
    /// that, were it taken, it would end kevra first.
    int ignored = 0;
};

const StopCase c_cases[] = {
    {"ForceFieldInt", Phase::ForceField, SIGINT, Target::Kevra, Coord::File},
    {"ForceFieldTerm", Phase::ForceField, SIGTERM, Target::Kevra, Coord::File},
    {"ForceFieldHup", Phase::ForceField, SIGHUP, Target::Kevra, Coord::File},
    {"ForceFieldQuit", Phase::ForceField, SIGQUIT, Target::Kevra, Coord::File},
    {"ForceFieldIntToGroup", Phase::ForceField, SIGINT, Target::Group, Coord::File},
    {"ForceFieldTermLinked", Phase::ForceField, SIGTERM, Target::Kevra, Coord::Link},
    {"ForceFieldTermParentBlocks", Phase::ForceField, SIGTERM, Target::Kevra, Coord::File,
     Mask::StopsBlocked},
    {"QmTerm", Phase::Qm, SIGTERM, Target::Kevra, Coord::File},
    {"QmIntToGroup", Phase::Qm, SIGINT, Target::Group, Coord::File},
    {"QmTermLinked", Phase::Qm, SIGTERM, Target::Kevra, Coord::Link},
    {"QmHupToGroupLinked", Phase::Qm, SIGHUP, Target::Group, Coord::Link},
    {"QmQuitToGroupLinked", Phase::Qm, SIGQUIT, Target::Group, Coord::Link},
    {"QmTermHardLinked", Phase::Qm, SIGTERM, Target::Kevra, Coord::HardLink},
    {"QmHupParentBlocks", Phase::Qm, SIGHUP, Target::Kevra, Coord::Link, Mask::StopsBlocked},
    {"QmQuitToGroupParentBlocks", Phase::Qm, SIGQUIT, Target::Group, Coord::File,
     Mask::StopsBlocked},
    // A batch system's early warning or CPU limit, `timeout -s ALRM`, a
    // real-time signal.
    {"ForceFieldUsr1", Phase::ForceField, SIGUSR1, Target::Kevra, Coord::File},
    {"ForceFieldXcpu", Phase::ForceField, SIGXCPU, Target::Kevra, Coord::File},
    {"QmUsr2ToGroup", Phase::Qm, SIGUSR2, Target::Group, Coord::File},
    {"QmAlrmLinked", Phase::Qm, SIGALRM, Target::Kevra, Coord::Link},
    {"QmRtminParentBlocks", Phase::Qm, SIGRTMIN, Target::Kevra, Coord::File, Mask::StopsBlocked},
    {"ForceFieldTermUsr1Ignored", Phase::ForceField, SIGTERM, Target::Kevra, Coord::File,
     Mask::Empty, SIGUSR1},
};

/// No core file for the lifetime of the object, for this process and the
/// programs it starts: the default action of SIGQUIT and SIGXCPU would write
/// one.
class NoCoreFiles {
public:
    NoCoreFiles() {
        getrlimit(RLIMIT_CORE, &old_);
        rlimit none = old_;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &none);
    }
    NoCoreFiles(const NoCoreFiles&) = delete;
    NoCoreFiles& operator=(const NoCoreFiles&) = delete;
    ~NoCoreFiles() { setrlimit(RLIMIT_CORE, &old_); }

private:
    rlimit old_{};
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

/// Expects no process of `group` to run any more; kills what is left.
void expect_group_ended(pid_t group) {
    const std::vector<pid_t> left = kevra::test::running_in_group(group);
    EXPECT_EQ(std::vector<pid_t>{}, left);
    if (!left.empty()) {
        kill(-group, SIGKILL);
    }
}

class StopSignals : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopSignals, CoordBackNothingLeftRunningEndsBySignal) {
    const StopCase& c = GetParam();
    if (c.phase == Phase::Qm && !fs::exists(KEVRA_BIN_DIR "/rmsd")) {
        GTEST_SKIP() << "rmsd is not built";
    }
    ScratchDir dir;
    place_fixture(c.coord);
    const std::string coord = read_file("coord");

    // A default run, stopped once its dynamics run; or a short QM run,
    // stopped while the first (slow) stand-in runs.
    std::vector<std::string> argv{KEVRA_BIN_DIR "/kevra"};
    if (c.phase == Phase::Qm) {
        argv.insert(argv.end(), {"-time", "0.5", "-dump", "0.2", "-dftb"});
    }
    if (c.ignored != 0) {
        // A shell that ignores the signal and becomes kevra, keeping its pid.
        const std::string trap = "trap '' " + std::to_string(c.ignored) + "; exec \"$0\" \"$@\"";
        argv.insert(argv.begin(), {"/bin/sh", "-c", trap});
    }
    const OutputFiles output(dir);
    const NoCoreFiles no_core;
    const std::vector<int> blocked =
        c.mask == Mask::StopsBlocked ? kevra::test::stop_signal_list() : std::vector<int>{};
    const pid_t pid = kevra::test::start_program(
        argv, {kevra::test::standin_search_path(), "KEVRA_STANDIN_SLOW=5"}, output.out, output.err,
        blocked);
    ASSERT_GT(pid, 0);
    const char* in_phase = c.phase == Phase::Qm ? "standin.pid" : "zelta.trj";
    if (!kevra::test::poll_until([&] { return fs::exists(in_phase); })) {
        kevra::test::end_program(pid);
        FAIL() << "kevra never reached the phase:\n" << read_file(output.err);
    }
    pid_t standin_group = -1;
    if (c.phase == Phase::Qm) {
        standin_group = kevra::test::process_group(std::stoi(read_file("standin.pid")));
        ASSERT_GT(standin_group, 0);
        EXPECT_NE(standin_group, pid);
    }

    const pid_t target = c.target == Target::Group ? -pid : pid;
    if (c.ignored != 0) {
        ASSERT_EQ(0, kill(target, c.ignored));
    }
    ASSERT_EQ(0, kill(target, c.sig));
    const std::optional<int> status = kevra::test::wait_program(pid);
    ASSERT_TRUE(status.has_value()) << "kevra did not end";
    EXPECT_TRUE(WIFSIGNALED(*status)) << "wait status " << *status << "\n" << read_file(output.err);
    if (WIFSIGNALED(*status)) {
        EXPECT_EQ(c.sig, WTERMSIG(*status));
    }

    expect_coord_as_placed(c.coord, coord);
    EXPECT_EQ("", read_file(kevra::c_lockFile));  // the run's record gone with the save
    if (c.phase == Phase::Qm) {
        expect_group_ended(standin_group);
        EXPECT_FALSE(fs::exists(".QUENNA"));
    }
    kevra::test::expect_whole_structure_files();

    // The next run in the same directory starts and ends normally.
    const kevra::test::ProgramRun next =
        kevra::test::run_captured(dir, "'" KEVRA_BIN_DIR "/kevra' -time 0.5 -dump 0.2");
    EXPECT_EQ(0, next.status) << next.err;
    EXPECT_EQ("all done.\n", next.err);
    expect_coord_as_placed(c.coord, coord);
}

INSTANTIATE_TEST_SUITE_P(Cases, StopSignals, ::testing::ValuesIn(c_cases),
                         [](const ::testing::TestParamInfo<StopCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(StopSignalsTolmic, InterruptEndsRmsdAndRemovesTheScratchFiles) {
    ScratchDir dir;
    kevra::test::place_compare_fixture();
    // An rmsd that is slow to start, first on PATH.
    kevra::test::write_file("rmsd", "#!/bin/sh\n. '" KEVRA_SOURCE_DIR "/tests/standins/slow.sh'\nexec '" KEVRA_BIN_DIR
                                    "/rmsd' \"$@\"\n");
    fs::permissions("rmsd", fs::perms::owner_exec, fs::perm_options::add);

    const OutputFiles output(dir);
    const pid_t pid = kevra::test::start_program(
        {KEVRA_BIN_DIR "/tolmic", "ethanol1.coord", "ethanol2.coord"},
        {kevra::test::standin_search_path(dir.path().string() + ":"), "KEVRA_STANDIN_SLOW=5"},
        output.out, output.err);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(kevra::test::poll_until([] { return fs::exists("standin.pid"); }));
    const pid_t rmsd_group = kevra::test::process_group(std::stoi(read_file("standin.pid")));
    ASSERT_GT(rmsd_group, 0);

    ASSERT_EQ(0, kill(-pid, SIGINT));
    const std::optional<int> status = kevra::test::wait_program(pid);
    ASSERT_TRUE(status.has_value()) << "tolmic did not end";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << "wait status " << *status;
    expect_group_ended(rmsd_group);
    EXPECT_EQ((std::set<std::string>{"ethanol1.coord", "ethanol2.coord", "rmsd", "standin.pid"}),
              files_here());
    EXPECT_EQ("", read_file(output.out));
}

}  // namespace
