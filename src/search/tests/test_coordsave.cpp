// The coord save: coord moved aside and back on every way out, the advice on
// a save left behind, and the lock that keeps a second run out.
#include "search/coordsave.hpp"

#include <fcntl.h>     // for open, O_RDWR, O_CLOEXEC, AT_FDCWD
#include <signal.h>    // for raise, SIGKILL
#include <sys/stat.h>  // for stat, lstat, chmod, utimensat
#include <unistd.h>    // for close

#include <chrono>      // for hours
#include <cstdint>     // for SIZE_MAX
#include <cstdlib>     // for _Exit
#include <filesystem>  // for exists, symlink_status, create_symlink
#include <fstream>     // for ofstream
#include <map>         // for map
#include <optional>    // for optional
#include <sstream>     // for ostringstream
#include <string>      // for string

#include "common/error.hpp"
#include "common/lockrecord.hpp"
#include "common/shellcommand.hpp"
#include "search/saveadvice.hpp"
#include "file_size_limit.hpp"
#include "lock_record.hpp"  // for record_save_in_lock, lock_record, wait_for_change_time_past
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
        c.place();
        test::record_save_in_lock();  // the lock file that run held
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

TEST(CoordSave, OnlyARecordOfThisSaveInThisLockFileSaysItsRunEnded) {
    // A run ended only when this run holds the lock file it held and its
    // record there names the save as it stands.  A lock file made anew, a
    // copy of the old one put in its place, a record of another file or of
    // another kind: whether that run works on cannot be told.  What a
    // backup tool, a chmod or a touch does to the save changes neither.
    namespace fs = std::filesystem;
    const std::string tail =
        "coord holds other bytes (a structure of that run). coord.kevra_save is your coord: put "
        "it back with 'mv coord.kevra_save coord'. Nothing was changed";
    const std::string ended =
        "coord.kevra_save exists: an earlier run ended before it could put coord back, and " + tail;
    const std::string cannot_tell =
        "coord.kevra_save exists, but kevra.lock holds no record of it (for example because the "
        "lock file of the run that left it was removed or replaced), so kevra cannot tell "
        "whether a kevra run, or a program it started (orca, brisko, quenna, rmsd), is still "
        "working here: make sure that none is (on every machine that reaches this directory) "
        "before you move anything. If none is, " +
        tail;
    struct LockCase {
        const char* what;
        void (*place)();
        bool ended;
    };
    const LockCase locks[] = {
        {"no lock file", [] {}, false},
        {"an empty lock file", [] { test::write_file(c_lockFile, ""); }, false},
        {"a record of the save", [] { test::record_save_in_lock(); }, true},
        {"a record of the file the save was before it was replaced",
         [] {
             test::record_save_in_lock();
             fs::rename(c_coordSave, "old.save");  // kept: its inode is not given again
             test::write_file(c_coordSave, "user\n");
         },
         false},
        {"a record of a save removed since, a new one made (its inode may be the same)",
         [] {
             test::record_save_in_lock();
             FileLook old;
             ASSERT_EQ(0, look_at_file(c_coordSave, old));
             fs::remove(c_coordSave);
             // The new save born later than the old, however coarse the
             // clock; no other file made meanwhile could take the inode.
             ASSERT_TRUE(test::poll_until([&] {
                 FileLook lock;
                 ::chmod(c_lockFile, 0644);
                 return look_at_file(c_lockFile, lock) == 0 &&
                        (lock.changed.sec > old.id.born.sec ||
                         (lock.changed.sec == old.id.born.sec &&
                          lock.changed.nsec > old.id.born.nsec));
             }));
             test::write_file(c_coordSave, "user\n");
         },
         false},
        {"a record in a copy of the lock file put in its place",
         [] {
             test::record_save_in_lock();
             fs::rename(c_lockFile, "old.lock");
             fs::copy_file("old.lock", c_lockFile);
         },
         false},
        {"a record of a run without coord",
         [] {
             test::record_save_in_lock();
             const std::optional<LockRecord> r = test::lock_record();
             ASSERT_TRUE(r.has_value());
             std::size_t length = SIZE_MAX;
             const int fd = ::open(c_lockFile, O_RDWR | O_CLOEXEC);
             EXPECT_TRUE(write_lock_record(fd, {r->lock, CoordKept::NoCoord, {}, {}}, length));
             ::close(fd);
         },
         false},
        {"a record with a byte more",
         [] {
             test::record_save_in_lock();
             test::write_file(c_lockFile, test::read_file(c_lockFile) + "\n");
         },
         false},
    };
    struct SaveCase {
        const char* what;
        void (*change)();
    };
    const SaveCase changes[] = {
        {"left as it is", [] {}},
        {"hard-linked", [] { fs::create_hard_link(c_coordSave, "backup.coord"); }},
        {"chmod-ed", [] { ASSERT_EQ(0, ::chmod(c_coordSave, 0400)); }},
        {"touched", [] { ASSERT_EQ(0, ::utimensat(AT_FDCWD, c_coordSave, nullptr, 0)); }},
    };
    for (const LockCase& lock : locks) {
        for (const SaveCase& change : changes) {
            SCOPED_TRACE(std::string(lock.what) + ", the save " + change.what);
            std::ostringstream err;
            test::ScratchDir dir;
            test::write_file(c_coordSave, "user\n");
            test::write_file(c_coordFile, "QM structure\n");
            lock.place();
            change.change();
            const std::map<std::string, std::string> before = directory_image();
            const std::string lock_bytes = test::read_file(c_lockFile);
            try {
                CoordSave save(err);
                ADD_FAILURE() << "no refusal";
            } catch (const UsageError& e) {
                EXPECT_EQ(lock.ended ? ended : cannot_tell, e.what());
            }
            EXPECT_EQ(before, directory_image());
            EXPECT_EQ(lock_bytes, test::read_file(c_lockFile));  // a refusal writes no record
            EXPECT_EQ("", err.str());
        }
    }
}

TEST(CoordSave, TheRecordNamesTheRunsOwnFilesAndGoesWithThem) {
    // While the run works, kevra.lock names the lock file and the save, or
    // the coord that the run wrote for its last QM program; every way out
    // that puts coord back or removes the run's own empties it again.
    namespace fs = std::filesystem;
    std::ostringstream err;
    test::ScratchDir dir;
    const auto lock_id = [] {
        FileLook look;
        EXPECT_EQ(0, look_at_file(c_lockFile, look));
        return look.id;
    };
    const auto id_of = [](const char* name) {
        FileLook look;
        EXPECT_EQ(0, look_at_file(name, look));
        return look;
    };
    test::write_file(c_coordFile, "user\n");
    for (const bool by_restore : {true, false}) {
        SCOPED_TRACE(by_restore ? "restore" : "destructor");
        {
            CoordSave save(err);
            EXPECT_EQ((LockRecord{lock_id(), CoordKept::Saved, id_of(c_coordSave).id, {}}),
                      test::lock_record());
            run_shell_command("true");  // no coord of the run's to record
            EXPECT_EQ(CoordKept::Saved, test::lock_record().value().coord);
            if (by_restore) {
                save.restore();
                EXPECT_EQ("", test::read_file(c_lockFile));
            }
        }
        EXPECT_EQ("", test::read_file(c_lockFile));
        EXPECT_EQ("user\n", test::read_file(c_coordFile));
    }

    // The save gone during the run: coord is not back, and the record stays.
    {
        CoordSave save(err);
        fs::rename(c_coordSave, "moved.coord");
    }
    EXPECT_EQ(
        "cannot put coord back: coord.kevra_save, where your coord was kept, is gone "
        "(moved or removed during the run); coord is left as it is",
        unreported_restore_failure());
    EXPECT_EQ(CoordKept::Saved, test::lock_record().value().coord);
    fs::remove(c_coordFile);
    fs::remove("moved.coord");

    // No coord: the run's own, recorded before each program that follows
    // its writing, goes at the end with the record.
    {
        CoordSave save(err);
        EXPECT_EQ((LockRecord{lock_id(), CoordKept::NoCoord, {}, {}}), test::lock_record());
        run_shell_command("true");  // none written yet
        EXPECT_EQ(CoordKept::NoCoord, test::lock_record().value().coord);
        for (const char* job : {"first job", "second job"}) {
            SCOPED_TRACE(job);
            fs::remove(c_coordFile);  // as write_work_file does it
            test::write_file(c_coordFile, "$coord\n$end\n");
            const FileLook written = id_of(c_coordFile);
            run_shell_command("true");
            EXPECT_EQ((LockRecord{lock_id(), CoordKept::RunCoord, written.id, written.changed}),
                      test::lock_record());
        }
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(c_coordFile)));
    EXPECT_EQ("", test::read_file(c_lockFile));
    EXPECT_EQ("", err.str());
}

TEST(CoordSaveDeathTest, ACoordThatAnEarlierRunWroteIsRemovedOnlyWhileProvenItsOwn) {
    // A run without coord killed by SIGKILL, its QM program's coord left:
    // the next run removes that coord, and says so, only while it is the
    // very file the killed run recorded, unchanged since.  A structure the
    // user wrote over it, a new file of the user's, or a coord the QM
    // program rewrote after the record is kept as the user's.
    namespace fs = std::filesystem;
    const std::string removed =
        "kevra: removed coord, which an earlier run wrote for its QM job (that run started "
        "without a coord of yours)\n";
    struct Case {
        const char* what;
        bool job_rewrites;  ///< the QM program writes coord in place after the record
        void (*change)();   ///< what happens to coord once the run is killed
        bool removed;
    };
    const Case cases[] = {
        {"left as it is", false, [] {}, true},
        {"written over by the user", false, [] { test::write_file(c_coordFile, "mine\n"); }, false},
        {"a new file of the user's", false,
         [] {
             fs::remove(c_coordFile);
             test::write_file(c_coordFile, "mine\n");
         },
         false},
        {"rewritten by the QM program", true, [] {}, false},
        {"the lock file replaced by a copy", false,
         [] {
             fs::rename(c_lockFile, "old.lock");
             fs::copy_file("old.lock", c_lockFile);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir;
        const bool job_rewrites = c.job_rewrites;
        const std::string clock = dir.path().string() + ".clock";
        EXPECT_EXIT(
            {
                std::ostringstream child_err;
                CoordSave save(child_err);
                test::write_file(c_coordFile, "$coord\n$end\n");
                run_shell_command("true");
                if (job_rewrites) {
                    // The next program writes coord in place, later than
                    // the record, however coarse the clock.
                    const std::optional<LockRecord> r = test::lock_record();
                    if (!r || !test::wait_for_change_time_past(r->changed, clock)) {
                        std::_Exit(1);
                    }
                    run_shell_command("echo '$coord' > coord");
                }
                ::raise(SIGKILL);
            },
            ::testing::KilledBySignal(SIGKILL), "");
        const std::optional<LockRecord> left = test::lock_record();
        ASSERT_TRUE(left.has_value());
        ASSERT_EQ(CoordKept::RunCoord, left->coord);
        ASSERT_TRUE(test::wait_for_change_time_past(left->changed, clock));
        c.change();
        const std::string there = test::read_file(c_coordFile);
        std::ostringstream err;
        {
            CoordSave save(err);
            EXPECT_EQ(c.removed, !fs::exists(fs::symlink_status(c_coordSave)));
            EXPECT_EQ(c.removed ? "" : there, test::read_file(c_coordSave));
        }
        EXPECT_EQ(c.removed ? removed : "", err.str());
        EXPECT_EQ(!c.removed, fs::exists(fs::symlink_status(c_coordFile)));
        if (!c.removed) {
            EXPECT_EQ(there, test::read_file(c_coordFile));
        }
        EXPECT_EQ("", test::read_file(c_lockFile));
    }
}

}  // namespace
}  // namespace kevra
