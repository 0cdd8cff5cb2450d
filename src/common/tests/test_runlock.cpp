// The lock file of a working directory: one holder at a time, refusals of
// what is no lock file, and the lock handed down to the commands a run starts.
#include <gtest/gtest.h>
#include <sys/stat.h>  // for mkfifo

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
        // A second open of the file is another holder, as another process is.
        const RunLock second("run.lock");
        EXPECT_EQ(RunLock::State::Busy, second.state());
        EXPECT_EQ(-1, second.descriptor());
    }
    EXPECT_EQ("", test::read_file("run.lock"));
    test::write_file("run.lock", "left by someone\n");
    const RunLock again("run.lock");
    EXPECT_EQ(RunLock::State::Held, again.state());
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

}  // namespace
}  // namespace kevra
