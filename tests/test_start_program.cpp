// End-to-end helpers: start_program starts a program as the tests that stop
// programs from outside rely on, and names what failed when it cannot.

#include <gtest/gtest-spi.h>  // for EXPECT_NONFATAL_FAILURE
#include <signal.h>           // for sigaction, SIGUSR2, SIGTERM
#include <stdlib.h>           // for setenv, unsetenv

#include <optional>  // for optional
#include <sstream>   // for istringstream
#include <string>    // for string, to_string
#include <vector>    // for vector

#include "program_run.hpp"  // for start_program, wait_program, OutputFiles
#include "testasserts.hpp"  // for ScratchDir, read_file

namespace {

using kevra::test::OutputFiles;
using kevra::test::read_file;
using kevra::test::ScratchDir;

TEST(StartProgram, OwnGroupDefaultActionsGivenMaskAndEnvironment) {
    // An ignored signal of the test and a variable it has are not handed
    // down as they are; SIGTERM is blocked as asked.
    ScratchDir dir;
    const OutputFiles output(dir);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction old {};
    sigaction(SIGUSR2, &ignore, &old);
    setenv("KEVRA_PROBE", "the test's", 1);
    // bash, not sh: dash clears the signal mask it was given.  What it
    // starts shows the mask and the signal actions handed down.
    const pid_t pid = kevra::test::start_program(
        {"/bin/bash", "-c",
         "read -r s </proc/$$/stat; set -- ${s##*)}; echo \"group $3\"; "
         "grep -E '^Sig(Blk|Ign)' /proc/self/status; readlink /proc/self/fd/0; "
         "echo \"$KEVRA_PROBE\""},
        {"KEVRA_PROBE=given"}, output.out, output.err, {SIGTERM});
    unsetenv("KEVRA_PROBE");
    sigaction(SIGUSR2, &old, nullptr);
    ASSERT_GT(pid, 0);
    const std::optional<int> status = kevra::test::wait_program(pid);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(0, *status) << read_file(output.err);
    // SIGTERM (15) is bit 14 of the mask.
    EXPECT_EQ("group " + std::to_string(pid) +
                  "\nSigBlk:\t0000000000004000\nSigIgn:\t0000000000000000\n/dev/null\ngiven\n",
              read_file(output.out));
}

TEST(StartProgram, AFailedStartIsNamedAndGivesNoPid) {
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        const char* out;  ///< the output file
        const char* says;
    };
    const Case cases[] = {
        {"no such program",
         {"/kevra-no-such-program"},
         "out",
         "cannot exec (No such file or directory)"},
        {"no folder for the output",
         {"/bin/true"},
         "missing/out",
         "cannot open its output file (No such file or directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        pid_t pid = 0;
        EXPECT_NONFATAL_FAILURE(pid = kevra::test::start_program(c.argv, {}, c.out, "err"),
                                c.argv[0] + ": " + c.says);
        EXPECT_EQ(-1, pid);
    }
}

}  // namespace
