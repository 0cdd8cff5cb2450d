// kevra gives the same output, byte for byte, whatever number of threads it
// runs on.
#include <filesystem>  // for copy_file, path
#include <map>         // for map
#include <ostream>     // for ostream
#include <string>      // for string

#include "directory_image.hpp"  // for directory_image
#include "fixture.hpp"          // for place_example
#include "program_run.hpp"      // for ProgramRun, run_captured
#include "testasserts.hpp"

namespace {

namespace fs = std::filesystem;
using kevra::test::read_file;
using kevra::test::ScratchDir;

/// Everything a run shows: status, standard output and error, and every file
/// of its directory with its bytes.
struct RunImage {
    kevra::test::ProgramRun run;
    std::map<std::string, std::string> files;  ///< the directory's image
    std::string refused;  ///< the refused thread starts, one number a line
};

/// Runs kevra with `threads` threads on a copy of examples/<example> in a
/// fresh directory.  With refuse_from > 0 the refusing_threads library is
/// preloaded: the run may use `threads` processors whatever the machine has,
/// and the system refuses every thread start from the refuse_from-th on.
RunImage run_in_scratch(const std::string& example, const std::string& threads,
                        const std::string& options, int refuse_from = 0) {
    const ScratchDir dir;
    kevra::test::place_example(example);
    // Beside the directory, so that the run's own files are all it holds.
    const std::string refusals = dir.path().string() + ".refused";
    std::string env = "OMP_NUM_THREADS=" + threads;
    if (refuse_from > 0) {
        env += " LD_PRELOAD='" REFUSING_THREADS_LIB "' REFUSING_THREADS_FROM=" +
               std::to_string(refuse_from) + " REFUSING_THREADS_CPUS=" + threads +
               " REFUSING_THREADS_LOG='" + refusals + "'";
    }
    RunImage image;
    image.run = kevra::test::run_captured(
        dir, env + " PATH='" KEVRA_BIN_DIR "':\"$PATH\" '" KEVRA_BIN_DIR "/kevra' " + options);
    image.files = kevra::test::directory_image();
    image.refused = read_file(refusals);
    fs::remove(refusals);
    return image;
}

// Each example and each refusal is a test of its own: a run on a thread team
// is the slowest of the suite on a busy machine.
struct Example {
    const char* name;
    const char* example;
    const char* options;
};

void PrintTo(const Example& e, std::ostream* os) { *os << e.name; }

// 32 atoms: the dynamics on a thread team and the snapshots on workers;
// 10 atoms: serial dynamics, snapshots on workers.
const Example c_examples[] = {
    {"Team", "benzyloxypentanol", "-time 1 -dump 0.5"},
    {"Serial", "ethylene_glycol", "-time 1 -dump 0.2"},
};

class KevraThreads : public ::testing::TestWithParam<Example> {};

TEST_P(KevraThreads, OneAndFourThreadsGiveTheSameOutput) {
    const Example& c = GetParam();
    const RunImage one = run_in_scratch(c.example, "1", c.options);
    const RunImage four = run_in_scratch(c.example, "4", c.options);
    ASSERT_EQ(0, one.run.status) << one.run.err;
    EXPECT_EQ(one.run.status, four.run.status);
    EXPECT_EQ(one.run.out, four.run.out);
    EXPECT_EQ(one.run.err, four.run.err);
    EXPECT_GE(one.files.size(), 8u);  // input, five trajectories, conformers
    EXPECT_EQ(one.files, four.files);
}

INSTANTIATE_TEST_SUITE_P(Examples, KevraThreads, ::testing::ValuesIn(c_examples),
                         [](const ::testing::TestParamInfo<Example>& param) {
                             return std::string(param.param.name);
                         });

class KevraThreadsRefused : public ::testing::TestWithParam<int> {};

TEST_P(KevraThreadsRefused, ThreadsThatCannotStartChangeNothing) {
    // The system refuses thread starts from the k-th on (pthread_create fails
    // with EAGAIN), with 8 processors.  For 32 atoms on x86-64 the run starts
    // a dynamics team of 7 members (starts 1 to 6), then 8 snapshot workers
    // (7 to 14): k = 1 leaves no thread at all, 2 a team of two and no
    // worker, 8 the whole team and one worker.  (Where the dynamics get no
    // team, k = 8 leaves seven workers.)  Every output is the one-thread run's.
    const int k = GetParam();
    const char* const options = "-time 0.5 -dump 0.25";
    const RunImage one = run_in_scratch("benzyloxypentanol", "1", options);
    ASSERT_EQ(0, one.run.status) << one.run.err;
    const RunImage many = run_in_scratch("benzyloxypentanol", "8", options, k);
    // The refusal was reached, at the start it was set for.
    EXPECT_EQ(0u, many.refused.rfind(std::to_string(k) + "\n", 0)) << many.refused;
    EXPECT_EQ(one.run.status, many.run.status);
    EXPECT_EQ(one.run.err, many.run.err);
    EXPECT_EQ(one.run.out, many.run.out);
    EXPECT_EQ(one.files, many.files);
}

INSTANTIATE_TEST_SUITE_P(From, KevraThreadsRefused, ::testing::Values(1, 2, 8),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return std::to_string(param.param);
                         });

}  // namespace
