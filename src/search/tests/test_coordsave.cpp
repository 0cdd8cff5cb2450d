// The coord save: coord moved aside and back on every way out, the advice on
// a save left behind, and the lock that keeps a second run out.
#include "search/coordsave.hpp"

#include <sys/stat.h>  // for stat, lstat, chmod

#include <chrono>      // for hours
#include <filesystem>  // for exists, symlink_status, create_symlink
#include <fstream>     // for ofstream
#include <map>         // for map
#include <sstream>     // for ostringstream
#include <string>      // for string

#include "common/error.hpp"
#include "search/saveadvice.hpp"
#include "file_size_limit.hpp"
#include "program_run.hpp"  // for poll_until
#include "testasserts.hpp"

namespace kevra {
namespace {

TEST(CoordSave, PutsCoordBackOnEveryWayOut) {
    std::ostringstream err;
    test::ScratchDir dir;
    test::write_file("coord", "user\n");
    try {
        CoordSave save(err);
        EXPECT_EQ(test::read_file("coord.kevra_save"), "user\n");
        test::write_file("coord", "overwritten by a QM job\n");
        throw InputError("solvent, line 3: bad");
    } catch (const InputError&) {
    }
    EXPECT_EQ(test::read_file("coord"), "user\n");
    EXPECT_FALSE(std::filesystem::exists("coord.kevra_save"));
    {
        CoordSave save(err);
        test::write_file("coord", "changed\n");
        save.restore();
        EXPECT_EQ(test::read_file("coord"), "user\n");
        test::write_file("coord", "written after the restore\n");
    }
    EXPECT_EQ(test::read_file("coord"), "written after the restore\n");
}

TEST(CoordSave, ALinkedCoordStaysALinkWithItsContent) {
    std::ostringstream err;
    namespace fs = std::filesystem;
    // What a run may do to a coord that is a link to the user's file.
    struct Case {
        const char* what;
        void (*run)();
    };
    const Case cases[] = {
        {"untouched", [] {}},
        {"written through the link", [] { test::write_file("coord", "QM structure\n"); }},
        {"written through the link, same size", [] { test::write_file("coord", "used\n"); }},
        {"written through the link, longer", [] { test::write_file("coord", "user\nmore\n"); }},
        {"link replaced by a file",
         [] {
             test::write_file("coord.new", "QM structure\n");
             fs::rename("coord.new", "coord");
         }},
        {"link removed", [] { fs::remove("coord"); }},
        {"link pointed elsewhere",
         [] {
             fs::remove("coord");
             fs::create_symlink("coord.elsewhere", "coord");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir;
        fs::create_directory("mine");
        test::write_file("mine/start.coord", "user\n");
        fs::permissions("mine/start.coord", fs::perms::owner_read | fs::perms::owner_write);
        fs::create_symlink("mine/start.coord", "coord");
        const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
        fs::last_write_time("mine/start.coord", long_ago);
        {
            CoordSave save(err);
            EXPECT_EQ("user\n", test::read_file("coord.kevra_save"));
            c.run();
            save.restore();
        }
        if (std::string(c.what) == "untouched") {
            EXPECT_EQ(long_ago, fs::last_write_time("mine/start.coord"));  // not written
        }
        ASSERT_TRUE(fs::is_symlink(fs::symlink_status("coord")));
        EXPECT_EQ(fs::path("mine/start.coord"), fs::read_symlink("coord"));
        EXPECT_EQ("user\n", test::read_file("mine/start.coord"));
        EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
                  fs::status("mine/start.coord").permissions());
        EXPECT_FALSE(fs::exists(fs::symlink_status("coord.kevra_save")));
    }
}

TEST(CoordSave, EveryNameOfAHardLinkedCoordKeepsItsBytes) {
    std::ostringstream err;
    namespace fs = std::filesystem;
    test::ScratchDir dir;
    test::write_file("coord", "user\n");
    fs::create_hard_link("coord", "keep.coord");
    {
        CoordSave save(err);
        // What the QM programs do to coord: rewrite it in place.
        std::ofstream("coord", std::ios::trunc) << "QM structure\n";
        EXPECT_EQ("user\n", test::read_file("keep.coord"));
    }
    EXPECT_EQ("user\n", test::read_file("coord"));
    EXPECT_EQ("user\n", test::read_file("keep.coord"));
    EXPECT_TRUE(fs::equivalent("coord", "keep.coord"));  // still one file
    EXPECT_FALSE(fs::exists(fs::symlink_status("coord.kevra_save")));
}

TEST(CoordSave, ACopyThatCannotBeWrittenLeavesCoordInPlace) {
    std::ostringstream err;
    namespace fs = std::filesystem;
    test::ScratchDir dir;
    const std::string user(10000, 'x');
    test::write_file("coord", user);
    fs::create_hard_link("coord", "keep.coord");
    {
        const test::FileSizeLimit full(4096);
        try {
            CoordSave save(err);
            ADD_FAILURE() << "the copy was written";
        } catch (const FileError& e) {
            EXPECT_STREQ(
                "coord (the run's working copy; your own coord is untouched): cannot write (File "
                "too large)",
                e.what());
        }
    }
    EXPECT_EQ(user, test::read_file("coord"));
    EXPECT_TRUE(fs::equivalent("coord", "keep.coord"));
    EXPECT_FALSE(fs::exists(fs::symlink_status("coord.kevra_save")));
}

TEST(CoordSave, ASaveThatIsGoneOrReplacedIsNotPutBack) {
    std::ostringstream err;
    namespace fs = std::filesystem;
    // Someone moves the save away during the run, or puts another file in
    // its place: nothing is moved over coord, and the failure is reported --
    // by restore(), or after the destructor for the program to say.
    struct Case {
        const char* what;
        bool replaced;
        bool by_destructor;
        const char* says;
    };
    const char* gone =
        "cannot put coord back: coord.kevra_save, where your coord was kept, is gone (moved or "
        "removed during the run); coord is left as it is";
    const char* replaced =
        "cannot put coord back: coord.kevra_save is no longer the file your coord was moved to "
        "(replaced during the run); it and coord are left as they are";
    const Case cases[] = {
        {"gone, restore", false, false, gone},
        {"gone, destructor", false, true, gone},
        {"replaced, restore", true, false, replaced},
        {"replaced, destructor", true, true, replaced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir;
        test::write_file("coord", "user\n");
        try {
            CoordSave save(err);
            test::write_file("coord", "QM structure\n");
            fs::rename("coord.kevra_save", "moved.coord");
            if (c.replaced) {
                test::write_file("coord.kevra_save", "other\n");
            }
            if (c.by_destructor) {
                throw InputError("the run's own error");
            }
            save.restore();
            ADD_FAILURE() << "restore() reported nothing";
        } catch (const InputError&) {
            EXPECT_EQ(c.says, unreported_restore_failure());
        } catch (const FileError& e) {
            EXPECT_STREQ(c.says, e.what());
        }
        EXPECT_EQ("", unreported_restore_failure());  // said once
        EXPECT_EQ("QM structure\n", test::read_file("coord"));
        EXPECT_EQ("user\n", test::read_file("moved.coord"));
        EXPECT_EQ(c.replaced ? "other\n" : "", test::read_file("coord.kevra_save"));
    }
}

/// The entries of the working directory but the lock file: a link as
/// "-> target", a file as its bytes.
std::map<std::string, std::string> directory_image() {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> image;
    for (const fs::directory_entry& e : fs::directory_iterator(".")) {
        const std::string name = e.path().filename().string();
        if (name == c_lockFile) {
            continue;
        }
        image[name] = e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string()
                                     : test::read_file(e.path());
    }
    return image;
}

TEST(CoordSave, ALeftoverSaveIsExplained) {
    std::ostringstream err;
    namespace fs = std::filesystem;
    // What a run killed by SIGKILL leaves, and what the next run says.
    struct Case {
        const char* what;
        void (*place)();
        const char* says;
    };
    const std::string head =
        "coord.kevra_save exists: an earlier run ended before it could put coord back, and ";
    const std::string nothing_changed = ". Nothing was changed";
    const Case cases[] = {
        {"coord as saved",
         [] {
             test::write_file("coord.kevra_save", "user\n");
             test::write_file("coord", "user\n");
         },
         "coord still holds the same bytes, so removing coord.kevra_save loses no structure. "
         "coord.kevra_save is your coord: put it back with 'mv coord.kevra_save coord'"},
        {"coord overwritten",
         [] {
             test::write_file("coord.kevra_save", "user\n");
             test::write_file("coord", "QM structure\n");
         },
         "coord holds other bytes (a structure of that run). coord.kevra_save is your coord: put "
         "it back with 'mv coord.kevra_save coord'"},
        {"coord missing", [] { test::write_file("coord.kevra_save", "user\n"); },
         "coord is missing. coord.kevra_save is your coord: put it back with 'mv coord.kevra_save "
         "coord'"},
        {"the link saved, its copy at coord",
         [] {
             test::write_file("mine.coord", "user\n");
             fs::create_symlink("mine.coord", "coord.kevra_save");
             test::write_file("coord", "user\n");
         },
         "coord still holds the same bytes. coord.kevra_save is your coord, a link: put it back "
         "with 'mv coord.kevra_save coord'"},
        {"the bytes saved beside a link",
         [] {
             test::write_file("mine.coord", "QM structure\n");
             fs::create_symlink("mine.coord", "coord");
             test::write_file("coord.kevra_save", "user\n");
         },
         "coord, a link, holds other bytes (a structure of that run). To put the saved bytes back "
         "through the link: 'cp coord.kevra_save coord', then remove coord.kevra_save"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir;
        test::write_file(c_lockFile, "");  // the lock file that run held
        c.place();
        const std::map<std::string, std::string> before = directory_image();
        try {
            CoordSave save(err);
            ADD_FAILURE() << "no refusal";
        } catch (const UsageError& e) {
            EXPECT_EQ(head + c.says + nothing_changed, e.what());
        }
        EXPECT_EQ(before, directory_image());
    }
}

TEST(CoordSave, ExistingSaveRefusedAndMissingCoordIsNoError) {
    std::ostringstream err;
    test::ScratchDir dir;
    { CoordSave save(err); }  // no coord: nothing saved, nothing restored
    EXPECT_FALSE(std::filesystem::exists("coord"));
    EXPECT_FALSE(std::filesystem::exists("coord.kevra_save"));
    std::filesystem::create_symlink("nowhere", "coord");
    {
        // A link to nothing is moved aside as it is, with no copy for the
        // run, and comes back at the end.
        CoordSave save(err);
        EXPECT_EQ(std::filesystem::path("nowhere"), std::filesystem::read_symlink("coord.kevra_save"));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("coord")));
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("coord.kevra_save")));
    EXPECT_EQ(std::filesystem::path("nowhere"), std::filesystem::read_symlink("coord"));
    std::filesystem::remove("coord");
    test::write_file("coord", "user\n");
    test::write_file("coord.kevra_save", "older\n");
    EXPECT_THROW(CoordSave{err}, UsageError);
    EXPECT_EQ(test::read_file("coord"), "user\n");
    EXPECT_EQ(test::read_file("coord.kevra_save"), "older\n");
}

TEST(CoordSave, ARunWithoutCoordLeavesNone) {
    // The QM programs write the run's structure to coord; with no coord of
    // the user's at the start, none is left at the end.
    std::ostringstream err;
    test::ScratchDir dir;
    for (const bool by_destructor : {false, true}) {
        SCOPED_TRACE(by_destructor ? "destructor" : "restore");
        {
            CoordSave save(err);
            test::write_file("coord", "QM structure\n");
            if (!by_destructor) {
                save.restore();
            }
        }
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("coord")));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("coord.kevra_save")));
    }
    EXPECT_EQ("", err.str());
}

TEST(CoordSave, TheLockKeepsASecondSaveOutAndStays) {
    std::ostringstream err;
    test::ScratchDir dir;
    test::write_file("coord", "user\n");
    {
        CoordSave first(err);
        EXPECT_TRUE(std::filesystem::is_regular_file(c_lockFile));
        try {
            CoordSave second(err);
            ADD_FAILURE() << "two saves at once";
        } catch (const UsageError& e) {
            EXPECT_STREQ(
                "another kevra run, or a program it started, is working in this directory (coord "
                "is kept in coord.kevra_save meanwhile). Nothing was changed",
                e.what());
        }
        EXPECT_EQ("user\n", test::read_file("coord.kevra_save"));
    }
    EXPECT_EQ("user\n", test::read_file("coord"));
    // The empty lock file stays: removing it could part two runs' locks.
    EXPECT_EQ("", test::read_file(c_lockFile));
    { CoordSave again(err); }
    EXPECT_EQ("", err.str());
}

TEST(SaveAdvice, TwoNamesOfOneFileAndNoLock) {
    namespace fs = std::filesystem;
    test::ScratchDir dir;
    test::write_file("coord", "user\n");
    fs::create_hard_link("coord", "coord.kevra_save");
    EXPECT_EQ(
        "coord.kevra_save exists: an earlier run ended before it could put coord back, and coord "
        "and coord.kevra_save are two names of one file, so removing coord.kevra_save loses "
        "nothing: 'rm coord.kevra_save'. Nothing was changed",
        leftover_save_advice(EarlierRun::Ended));
    fs::remove("coord.kevra_save");
    test::write_file("coord.kevra_save", "user\n");
    test::write_file("coord", "QM structure\n");
    // Without the lock no earlier run is said to have ended.
    EXPECT_EQ(
        "coord.kevra_save exists, and with no lock on this directory kevra cannot tell whether a "
        "kevra run, or a program it started (orca, brisko, quenna, rmsd), is still working here: "
        "make sure that none is (on every machine that reaches this directory) before you move "
        "anything. If none is, coord holds other bytes (a structure of that run). "
        "coord.kevra_save is your coord: put it back with 'mv coord.kevra_save coord'. Nothing "
        "was changed",
        leftover_save_advice(EarlierRun::NoLock));
}

TEST(CoordSave, ALockFileNewerThanTheSaveCannotTellWhetherItsRunEnded) {
    // The lock file of the run that left the save was removed (this run
    // makes a new one) or replaced by a newer one: that run may still work,
    // unseen by the lock, and nothing is said to have ended.
    namespace fs = std::filesystem;
    const std::string says =
        "coord.kevra_save exists, but kevra.lock is newer than it (the lock file of the run that "
        "left it was removed or replaced), so kevra cannot tell whether a kevra run, or a "
        "program it started (orca, brisko, quenna, rmsd), is still working here: make sure that "
        "none is (on every machine that reaches this directory) before you move anything. If "
        "none is, coord holds other bytes (a structure of that run). coord.kevra_save is your "
        "coord: put it back with 'mv coord.kevra_save coord'. Nothing was changed";
    for (const bool made_here : {true, false}) {
        SCOPED_TRACE(made_here ? "no lock file" : "a lock file made after the save");
        std::ostringstream err;
        test::ScratchDir dir;
        test::write_file("coord.kevra_save", "user\n");
        test::write_file("coord", "QM structure\n");
        if (!made_here) {
            test::write_file(c_lockFile, "");
            // Its change time past the save's, however coarse the clock.
            struct stat save {};
            ASSERT_EQ(0, ::lstat("coord.kevra_save", &save));
            ASSERT_TRUE(test::poll_until([&] {
                struct stat lock {};
                ::chmod(c_lockFile, 0644);
                return ::stat(c_lockFile, &lock) == 0 &&
                       (lock.st_ctim.tv_sec != save.st_ctim.tv_sec ||
                        lock.st_ctim.tv_nsec != save.st_ctim.tv_nsec);
            }));
        }
        const std::map<std::string, std::string> before = directory_image();
        try {
            CoordSave save(err);
            ADD_FAILURE() << "no refusal";
        } catch (const UsageError& e) {
            EXPECT_EQ(says, e.what());
        }
        EXPECT_EQ(before, directory_image());
        EXPECT_TRUE(fs::is_regular_file(c_lockFile));
        EXPECT_EQ("", err.str());
    }
}

}  // namespace
}  // namespace kevra
