// kevra gives the same output, byte for byte, whatever number of threads it
// runs on.
#include <filesystem>  // for copy_file, path
#include <map>         // for map
#include <string>      // for string

#include "program_run.hpp"  // for ProgramRun, run_captured, files_here
#include "testasserts.hpp"

namespace {

namespace fs = std::filesystem;
using kevra::test::files_here;
using kevra::test::read_file;
using kevra::test::ScratchDir;

/// Everything a run shows: status, standard output and error, and every file
/// of its directory with its bytes.
struct RunImage {
    kevra::test::ProgramRun run;
    std::map<std::string, std::string> files;
};

RunImage run_in_scratch(const std::string& example, const std::string& threads,
                        const std::string& options, const std::string& shell_prefix = "") {
    const ScratchDir dir;
    for (const char* name : {"solvent", "coord"}) {
        fs::copy_file(fs::path(KEVRA_SOURCE_DIR) / "examples" / example / name, name);
    }
    RunImage image;
    image.run = kevra::test::run_captured(
        dir, shell_prefix + "OMP_NUM_THREADS=" + threads + " PATH='" KEVRA_BIN_DIR "':\"$PATH\" '" KEVRA_BIN_DIR
             "/kevra' " + options);
    for (const std::string& name : files_here()) {
        image.files[name] = read_file(name);
    }
    return image;
}

TEST(KevraThreads, OneAndFourThreadsGiveTheSameOutput) {
    struct Case {
        const char* example;
        const char* options;
    };
    // 32 atoms: the dynamics on a thread team and the snapshots on workers;
    // 10 atoms: serial dynamics, snapshots on workers.
    const Case cases[] = {
        {"benzyloxypentanol", "-time 2 -dump 0.5"},
        {"ethylene_glycol", "-time 3 -dump 0.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.example);
        const RunImage one = run_in_scratch(c.example, "1", c.options);
        const RunImage four = run_in_scratch(c.example, "4", c.options);
        ASSERT_EQ(0, one.run.status) << one.run.err;
        EXPECT_EQ(one.run.status, four.run.status);
        EXPECT_EQ(one.run.out, four.run.out);
        EXPECT_EQ(one.run.err, four.run.err);
        EXPECT_GE(one.files.size(), 8u);  // input, five trajectories, conformers
        EXPECT_EQ(one.files, four.files);
    }
}

TEST(KevraThreads, ThreadsThatCannotStartChangeNothing) {
    // Under an address-space limit that holds the one-thread run but not the
    // stacks of all the threads asked for, the threads that start do the
    // work.  (A run of each program needs about 15 MiB; a thread's stack
    // takes 8 MiB of address space.)
    const char* const options = "-time 2 -dump 0.2";
    const RunImage one = run_in_scratch("dodecanediol", "1", options);
    ASSERT_EQ(0, one.run.status) << one.run.err;
    for (const char* limit : {"24000", "40000"}) {
        SCOPED_TRACE(limit);
        const RunImage many =
            run_in_scratch("dodecanediol", "8", options, std::string("ulimit -v ") + limit + "; ");
        EXPECT_EQ(one.run.status, many.run.status);
        EXPECT_EQ(one.run.err, many.run.err);
        EXPECT_EQ(one.run.out, many.run.out);
        EXPECT_EQ(one.files, many.files);
    }
}

}  // namespace
