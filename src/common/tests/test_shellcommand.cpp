// How a command run through the shell ended, as the messages about a missing
// result tell it, and that what the program reported goes out before the
// command's own messages.
#include <errno.h>  // for EAGAIN
#include <fcntl.h>  // for open, O_WRONLY, O_CREAT, O_CLOEXEC
#include <grp.h>    // for setgroups
#include <gtest/gtest.h>
#include <sys/resource.h>  // for setrlimit, RLIMIT_NPROC
#include <unistd.h>        // for geteuid, setgid, setuid, close

#include <cstdlib>   // for _Exit, getenv, setenv, unsetenv
#include <filesystem>  // for create_directories, permissions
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

TEST(RunShellCommand, TheWorkBeforeEachCommandComesFirst) {
    // The work leaves a mark that each command finds and takes away: it ran
    // before that command, once per command, and no more once unset.
    ScratchDir dir;
    static int calls = 0;
    calls = 0;
    set_before_command([]() noexcept {
        ++calls;
        const int fd = ::open("before.mark", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
        }
    });
    const char* take_mark = "test -e before.mark && rm before.mark";
    EXPECT_EQ("", end_cause(run_shell_command(take_mark)));
    EXPECT_EQ("", end_cause(run_shell_command(take_mark)));
    EXPECT_EQ(2, calls);
    set_before_command(nullptr);
    EXPECT_EQ("it ended with status 1", end_cause(run_shell_command(take_mark)));
    EXPECT_EQ(2, calls);
}

// The shell's search: the first entry of PATH that holds an executable
// regular file of the name; an empty entry is the working directory; without
// PATH the shell's default path.
TEST(OnSearchPath, AsTheShellLooks) {
    ScratchDir dir;
    std::filesystem::create_directories("a");
    std::filesystem::create_directories("b/prog");  // a directory of the name
    std::filesystem::create_directories("c");
    write_file("a/prog", "#!/bin/sh\n");  // not executable
    write_file("c/prog", "#!/nonexistent/interpreter\n");
    std::filesystem::permissions("c/prog", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    write_file("local", "#!/bin/sh\n");
    std::filesystem::permissions("local", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    const char* old = std::getenv("PATH");
    const std::string saved = old != nullptr ? old : "";
    const struct {
        const char* path;  // nullptr: unset
        const char* name;
        bool found;
    } cases[] = {
        {"a:b", "prog", false},  {"a:b:c", "prog", true}, {"a:/nonexistent", "local", false},
        {"", "local", true},     {"a::b", "local", true}, {"a:", "local", true},
        {nullptr, "sh", true},   {nullptr, "local", false},
    };
    for (const auto& c : cases) {
        // Relative entries count from the working directory, as the shell's.
        if (c.path != nullptr) {
            ::setenv("PATH", c.path, 1);
        } else {
            ::unsetenv("PATH");
        }
        EXPECT_EQ(c.found, on_search_path(c.name)) << (c.path ? c.path : "(unset)") << " " << c.name;
    }
    if (old != nullptr) {
        ::setenv("PATH", saved.c_str(), 1);
    }
}

}  // namespace
}  // namespace kevra
