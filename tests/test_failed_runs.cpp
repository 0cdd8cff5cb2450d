// End-to-end runs of kevra that do not end well, and what they leave: the
// report of a run stopped or killed mid-way (whole lines, and for a stop a
// last line on standard error that says what the structure files hold), the
// force-field conformers of a refinement that fails or is stopped, and a run
// refused before its work because a program it would start is missing.

#include <signal.h>    // for kill, SIGTERM, SIGKILL
#include <sys/wait.h>  // for WIFSIGNALED, WTERMSIG, WIFEXITED, WEXITSTATUS

#include <algorithm>     // for count
#include <filesystem>    // for create_directory, create_symlink, exists, remove_all
#include <map>           // for map
#include <regex>         // for regex, sregex_iterator
#include <set>           // for set
#include <string>        // for string, stoi, to_string
#include <system_error>  // for error_code
#include <vector>        // for vector

#include "directory_image.hpp"  // for directory_image
#include "fixture.hpp"          // for place_fixture, place_example, expect_coord_as_placed
#include "program_run.hpp"      // for run_kevra, run_program, start_program, status_of, ...
#include "structure_files.hpp"  // for expect_structure_files_as_said
#include "testasserts.hpp"      // for ScratchDir, read_file

namespace {

namespace fs = std::filesystem;
using kevra::test::directory_image;
using kevra::test::expect_coord_as_placed;
using kevra::test::files_here;
using kevra::test::OutputFiles;
using kevra::test::place_example;
using kevra::test::place_fixture;
using kevra::test::ProgramRun;
using kevra::test::read_file;
using kevra::test::run_kevra;
using kevra::test::ScratchDir;
using kevra::test::status_of;

const std::string c_kevra = KEVRA_BIN_DIR "/kevra";

/// Every scoord.<n> file of the working directory with its bytes.
std::map<std::string, std::string> structure_files() {
    std::map<std::string, std::string> files;
    for (const std::string& name : files_here()) {
        if (std::regex_match(name, std::regex("scoord\\.[0-9]+"))) {
            files[name] = read_file(name);
        }
    }
    return files;
}

// A run stopped (SIGTERM) or killed (SIGKILL) in its dynamics leaves its
// report up to a line end: a prefix of the report of the same run to its
// end.  A stop says so last on standard error, in one line that names the
// signal and what the structure files hold, every one of them there.
TEST(FailedRuns, AStopOrAKillLeavesTheReportByWholeLines) {
    // Long enough (about a second here) that the stop comes while the
    // annealing runs: its first line is out after about a tenth of the run.
    const char* args = "-time 50";
    std::string full;
    {
        ScratchDir dir;
        place_fixture();
        const ProgramRun run = run_kevra(dir, args);
        ASSERT_EQ(0, run.status) << run.err;
        full = run.out;
    }
    for (const int sig : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGKILL");
        ScratchDir dir;
        place_fixture();
        const OutputFiles output(dir);
        const pid_t pid =
            kevra::test::start_program({c_kevra, "-time", "50"}, {}, output.out, output.err);
        ASSERT_GT(pid, 0);
        // Some lines of the annealing's report are out.
        const bool annealing = kevra::test::poll_until(
            [&] { return read_file(output.out).find("annealing step") != std::string::npos; });
        ASSERT_EQ(0, kill(pid, sig));
        const int status = status_of(pid);
        ASSERT_TRUE(annealing) << read_file(output.err);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "wait status " << status;

        const std::string report = read_file(output.out);
        ASSERT_FALSE(report.empty());
        EXPECT_EQ('\n', report.back());
        EXPECT_EQ(0u, full.rfind(report, 0)) << "not a prefix of the full report:\n" << report;
        EXPECT_LT(report.size(), full.size());
        if (sig == SIGKILL) {
            continue;
        }
        const std::string err = read_file(output.err);
        const std::string head = "kevra: stopped by SIGTERM; coord is back; scoord.0 is the optimised input";
        EXPECT_EQ(0u, err.rfind(head, 0)) << err;
        EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
        expect_coord_as_placed();
        kevra::test::expect_structure_files_as_said(err);
    }
}

// Stopped while it optimises the snapshots, beside an earlier run's files
// (more than it writes, and one under a name with a leading zero), a run
// names every structure file there once, each with what it holds: the
// optimised input, the snapshots optimised so far and those not yet, the
// equilibration's, which are never optimised, and the earlier run's.
TEST(FailedRuns, AStopInTheSnapshotOptimisationNamesEveryFileThere) {
    ScratchDir dir;
    place_fixture();
    // 360 snapshots of the annealing, 1818 of the equilibration; optimised
    // one after the other once the dynamics are done.
    const std::vector<std::string> argv = {c_kevra, "-time", "1", "-dump", "0.01"};
    const int earlier = 2000;
    for (int n = 1; n <= earlier; ++n) {
        kevra::test::write_file("scoord." + std::to_string(n), "an earlier run's\n");
    }
    kevra::test::write_file("scoord.0100", "an earlier run's\n");
    const OutputFiles output(dir);
    const pid_t pid = kevra::test::start_program(argv, {"OMP_NUM_THREADS=1"}, output.out, output.err);
    ASSERT_GT(pid, 0);
    // The report of the 50th snapshot is out.
    const bool optimising = kevra::test::poll_until([&] {
        return read_file(output.out).find("optimization blocks           50") != std::string::npos;
    });
    ASSERT_EQ(0, kill(pid, SIGTERM));
    const int status = status_of(pid);
    ASSERT_TRUE(optimising) << read_file(output.err);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
    const std::string err = read_file(output.err);
    ASSERT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
    const std::regex line(
        "kevra: stopped by SIGTERM; coord is back; scoord\\.0 is the optimised input, scoord\\.1 "
        "to scoord\\.[0-9]+ optimised snapshots of the dynamics(, scoord\\.[0-9]+ (to scoord\\.[0-9]+ )?"
        "unoptimised snapshots? of the dynamics)?, scoord\\.[0-9]+ to scoord\\.1818 unoptimised "
        "snapshots of the equilibration, scoord\\.1819 to scoord\\.2000 are from an earlier run and "
        "scoord\\.0100 is from an earlier run\n");
    EXPECT_TRUE(std::regex_match(err, line)) << err;
    kevra::test::expect_structure_files_as_said(err);
    expect_coord_as_placed();
}

// With a QM option the force-field conformers are written before the
// refinement, as a run without one writes them; a refinement that fails
// (a QM program leaves no number) or is stopped while a QM program works
// leaves them, says where they are, and puts coord back.  One that ends well
// leaves its own conformers only, also where they are fewer.
TEST(FailedRuns, ARefinementThatFailsOrIsStoppedLeavesTheForceFieldConformers) {
    // Two force-field conformers.
    const char* example = "ethylene_glycol";
    const std::string args = "-time 1 -dump 0.2";
    std::map<std::string, std::string> ff_files;
    {
        ScratchDir dir;
        place_example(example);
        const ProgramRun run = run_kevra(dir, args);
        ASSERT_EQ(0, run.status) << run.err;
        ff_files = structure_files();
    }
    ASSERT_EQ(2u, ff_files.size());
    const std::string range = "scoord.1 to scoord.2";

    enum class End { Fails, Stopped, Ends };
    const struct {
        const char* what;
        const char* options;
        End end;
    } cases[] = {
        {"quenna fails", "-dftb", End::Fails},
        {"orca fails", "-hf3cO", End::Fails},
        {"stopped in quenna", "-mopac", End::Stopped},
        // Only the lowest is refined: one conformer replaces two.
        {"ends with fewer", "-dftb -ecut 0.001", End::Ends},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        place_example(example);
        const std::string coord = read_file("coord");
        std::string err;
        if (c.end == End::Ends) {
            const ProgramRun run = run_kevra(dir, args + " " + c.options);
            ASSERT_EQ(0, run.status) << run.err;
            EXPECT_NE(std::string::npos, run.out.find("\n   1 conformers wr:itten to file(s)\n"));
            EXPECT_EQ(std::set<std::string>{"scoord.1"}, [] {
                std::set<std::string> names;
                for (const auto& [name, bytes] : structure_files()) {
                    names.insert(name);
                }
                return names;
            }());
            EXPECT_NE(ff_files.at("scoord.1"), read_file("scoord.1"));
            expect_coord_as_placed(kevra::test::Coord::File, coord);
            continue;
        }
        if (c.end == End::Fails) {
            const ProgramRun run =
                run_kevra(dir, args + " " + c.options, "KEVRA_STANDIN_FAIL=nonumber ");
            EXPECT_EQ(2, run.status);
            err = run.err;
            const auto last = err.rfind('\n', err.size() - 2);
            ASSERT_NE(std::string::npos, last) << err;
            EXPECT_EQ("kevra: " + range + " are the force-field conformers, in energy order\n",
                      err.substr(last + 1));
        } else {
            const OutputFiles output(dir);
            const pid_t pid = kevra::test::start_program(
                {c_kevra, "-time", "1", "-dump", "0.2", c.options},
                {kevra::test::standin_search_path(), "KEVRA_STANDIN_SLOW=5"}, output.out,
                output.err);
            ASSERT_GT(pid, 0);
            if (!kevra::test::poll_until([] { return fs::exists("standin.pid"); })) {
                kevra::test::end_program(pid);
                FAIL() << "kevra never reached its QM phase:\n" << read_file(output.err);
            }
            ASSERT_EQ(0, kill(pid, SIGTERM));
            const int status = status_of(pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
            err = read_file(output.err);
            EXPECT_EQ("kevra: stopped by SIGTERM; coord is back; " + range +
                          " are the force-field conformers, in energy order\n",
                      err);
        }
        EXPECT_EQ(ff_files, structure_files()) << err;
        expect_coord_as_placed(kevra::test::Coord::File, coord);
    }
}

// A program that the run would start and that is on no entry of PATH
// refuses the run at once: status 2, one message naming it and the option
// that needs it as the user typed it, nothing printed, nothing written (no
// lock either), coord untouched.
TEST(FailedRuns, AMissingProgramIsRefusedBeforeAnythingIsChanged) {
    const struct {
        const char* option;
        std::set<std::string> present;
        std::string message;
    } cases[] = {
        {"-enan", {}, "kevra: rmsd, which -enan needs, is not on the search path (PATH). Nothing was changed\n"},
        {"-dftb", {"rmsd", "brisko"},
         "kevra: quenna, which -dftb needs, is not on the search path (PATH). Nothing was changed\n"},
        {"-mopac", {"rmsd", "quenna"},
         "kevra: brisko, which -mopac needs, is not on the search path (PATH). Nothing was changed\n"},
        {"-hf3cO", {"rmsd"},
         "kevra: orca, which -hf3cO needs, is not on the search path (PATH). Nothing was changed\n"},
        // the option as the user typed it
        {"-hf-3cO", {"rmsd"},
         "kevra: orca, which -hf-3cO needs, is not on the search path (PATH). Nothing was changed\n"},
        {"-hf-3c", {"quenna", "brisko"},
         "kevra: rmsd, which -hf-3c needs, is not on the search path (PATH). Nothing was changed\n"},
        {"-dft", {"quenna", "brisko"},
         "kevra: rmsd, which -dft needs, is not on the search path (PATH). Nothing was changed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        ScratchDir dir;
        place_fixture();
        // The programs that are there: links to the stand-ins and the built
        // rmsd, in a folder beside the working directory.
        const fs::path bin = dir.path().string() + ".bin";
        fs::create_directory(bin);
        for (const std::string& name : c.present) {
            fs::create_symlink(name == "rmsd" ? KEVRA_BIN_DIR "/rmsd"
                                              : KEVRA_SOURCE_DIR "/tests/standins/" + name,
                               bin / name);
        }
        const std::map<std::string, std::string> before = directory_image();
        const ProgramRun run = kevra::test::run_program(
            dir, {c_kevra, "-time", "0.5", "-dump", "0.2", c.option}, {"PATH=" + bin.string()});
        std::error_code ec;
        fs::remove_all(bin, ec);
        EXPECT_EQ(2, run.status);
        EXPECT_EQ(c.message, run.err);
        EXPECT_EQ("", run.out);
        EXPECT_EQ(before, directory_image());
        EXPECT_FALSE(fs::exists(fs::symlink_status(kevra::c_lockFile)));
        expect_coord_as_placed();
    }
}

}  // namespace
