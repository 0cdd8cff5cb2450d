// The lock file of a working directory: one holder at a time, refusals of
// what is no lock file, and the lock handed down to the commands a run starts.
#include <gtest/gtest.h>
#include <fcntl.h>     // for fcntl, F_DUPFD_CLOEXEC
#include <sys/stat.h>  // for mkfifo
#include <unistd.h>    // for dup2, close

#include <filesystem>  // for create_directory, create_symlink, exists
#include <string>      // for string, to_string

#include "common/error.hpp"
#include "common/runlock.hpp"
#include "common/shellcommand.hpp"
#include "testasserts.hpp"  // for ScratchDir, read_file, write_file

namespace kevra {
namespace {

namespace fs = std::filesystem;

TEST(RunLock, OneHolderAtATimeAndTheFileStays) {
    test::ScratchDir dir;
    {
        const RunLock first("run.lock");
        EXPECT_EQ(RunLock::State::Held, first.state());
        EXPECT_GE(first.descriptor(), 0);
        EXPECT_TRUE(first.created());
        // A second open of the file is another holder, as another process is.
        const RunLock second("run.lock");
        EXPECT_EQ(RunLock::State::Busy, second.state());
        EXPECT_EQ(-1, second.descriptor());
        EXPECT_FALSE(second.created());
    }
    EXPECT_EQ("", test::read_file("run.lock"));
    test::write_file("run.lock", "left by someone\n");
    const RunLock again("run.lock");
    EXPECT_EQ(RunLock::State::Held, again.state());
    EXPECT_FALSE(again.created());
    EXPECT_EQ(0, again.write_error());
    EXPECT_EQ("left by someone\n", test::read_file("run.lock"));  // never written
}

TEST(RunLock, WhatIsNoLockFileIsRefusedAndKept) {
    const struct {
        const char* what;
        void (*place)();
        const char* says;
    } cases[] = {
        {"a link", [] { fs::create_symlink("elsewhere", "run.lock"); },
         "run.lock is a symbolic link, not the lock file of a run: rename or remove it before a "
         "run here. Nothing was changed"},
        {"a directory", [] { fs::create_directory("run.lock"); },
         "run.lock is a directory, not the lock file of a run: rename or remove it before a run "
         "here. Nothing was changed"},
        {"a FIFO", [] { ASSERT_EQ(0, ::mkfifo("run.lock", 0644)); },
         "run.lock is a FIFO, not the lock file of a run: rename or remove it before a run here. "
         "Nothing was changed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir;
        c.place();
        try {
            const RunLock lock("run.lock");
            ADD_FAILURE() << "taken";
        } catch (const UsageError& e) {
            EXPECT_STREQ(c.says, e.what());
        }
        EXPECT_TRUE(fs::exists(fs::symlink_status("run.lock")));
        EXPECT_FALSE(fs::exists("elsewhere"));  // a link's target is never created
    }
}

TEST(RunLock, HandedDownToTheCommandsOnly) {
    test::ScratchDir dir;
    const RunLock lock("run.lock");
    ASSERT_EQ(RunLock::State::Held, lock.state());
    // The shell sees the descriptor open under its number while it is
    // handed down, and not before or after (close-on-exec stays set here).
    const std::string probe = "test -e /proc/$$/fd/" + std::to_string(lock.descriptor());
    const auto open_in_command = [&] {
        const CommandEnd end = run_shell_command(probe);
        return end.start_error == 0 && end.wait_status == 0;
    };
    EXPECT_FALSE(open_in_command());
    hand_down_descriptor(lock.descriptor());
    EXPECT_TRUE(open_in_command());
    hand_down_descriptor(-1);
    EXPECT_FALSE(open_in_command());
}

TEST(RunLock, HandedDownFromAStandardDescriptorAboveThem) {
    // A lock on 0, 1 or 2 (a program started with that descriptor closed)
    // reaches the command under a number above them, where neither the
    // command's /dev/null input nor a redirection of its output (as in
    // "quenna > kevra_qm.out") takes it away.
    test::ScratchDir dir;
    const RunLock lock("run.lock");
    ASSERT_EQ(RunLock::State::Held, lock.state());
    const std::string file = (fs::current_path() / "run.lock").string();
    const std::string probe =
        "[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] || exit 2; "
        "for f in /proc/$$/fd/*; do "
        "[ ${f##*/} -gt 2 ] && [ \"$(readlink $f)\" = '" + file + "' ] && exit 0; "
        "done; exit 3";
    for (const int fd : {0, 1, 2}) {
        SCOPED_TRACE("descriptor " + std::to_string(fd));
        // The test's own descriptor is put back before anything is checked.
        const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ASSERT_GE(kept, 0);
        ASSERT_EQ(fd, ::dup2(lock.descriptor(), fd));
        hand_down_descriptor(fd);
        const CommandEnd end = run_shell_command(probe);
        hand_down_descriptor(-1);
        ::dup2(kept, fd);
        ::close(kept);
        EXPECT_EQ(0, end.start_error);
        EXPECT_EQ(0, end.wait_status) << end_cause(end);
    }
}

}  // namespace
}  // namespace kevra
