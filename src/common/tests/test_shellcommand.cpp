// How a command run through the shell ended, as the messages about a missing
// result tell it, and that what the program reported goes out before the
// command's own messages.
#include <errno.h>  // for EAGAIN
#include <grp.h>    // for setgroups
#include <gtest/gtest.h>
#include <sys/resource.h>  // for setrlimit, RLIMIT_NPROC
#include <unistd.h>        // for geteuid, setgid, setuid

#include <cstdlib>   // for _Exit
#include <iostream>  // for cerr
#include <string>    // for string

#include "common/shellcommand.hpp"
#include "testasserts.hpp"  // for ScratchDir, read_file, write_file

namespace kevra {
namespace {

using test::read_file;
using test::ScratchDir;
using test::write_file;

TEST(RunShellCommand, HowTheCommandEndedInWords) {
    ScratchDir dir;
    write_file("not_executable", "#!/bin/sh\nexit 0\n");
    const struct {
        const char* command;
        const char* cause;
    } cases[] = {
        {"true", ""},
        {"exit 3", "it ended with status 3"},
        // The shell's own statuses; its messages are kept out of the test's log.
        {"kevra_no_such_program_here 2>/dev/null", "the command could not be found: status 127"},
        {"./not_executable 2>/dev/null", "the command could not be run: status 126"},
        {"kill -KILL $$", "it was ended by signal 9 (Killed)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.cause, end_cause(run_shell_command(c.command))) << c.command;
    }
}

TEST(RunShellCommandDeathTest, AStartThatFailsGivesItsCause) {
    ScratchDir dir;
    // In a child of the test: under a limit of one process for its user the
    // shell cannot be started.  Root is not held to the limit, so the child
    // first becomes an unprivileged user.
    const auto start_under_limit = [] {
        rlimit one{};
        one.rlim_cur = 1;
        one.rlim_max = 1;
        if (::setrlimit(RLIMIT_NPROC, &one) != 0 ||
            (::geteuid() == 0 &&
             (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))) {
            std::_Exit(3);
        }
        const CommandEnd end = run_shell_command("true");
        std::cerr << not_written_by(".QUENNA", "quenna -dftb  > kevra_qm.out", end) << '\n';
        std::_Exit(end.start_error == EAGAIN ? 0 : 1);
    };
    EXPECT_EXIT(
        start_under_limit(), ::testing::ExitedWithCode(0),
        "^\\.QUENNA: not written by \"quenna -dftb  > kevra_qm\\.out\" \\(could not be started: "
        "Resource temporarily unavailable\\)\n$");
}

TEST(RunShellCommand, MessageOfAResultNotWritten) {
    ScratchDir dir;
    const std::string command = "quenna -dftb  > kevra_qm.out";
    EXPECT_EQ(".QUENNA: not written by \"quenna -dftb  > kevra_qm.out\"",
              not_written_by(".QUENNA", command, run_shell_command("exit 0")));
    EXPECT_EQ(
        ".QUENNA: not written by \"quenna -dftb  > kevra_qm.out\" (the command could not be "
        "found: status 127)",
        not_written_by(".QUENNA", command, run_shell_command("exit 127")));
}

}  // namespace
}  // namespace kevra
