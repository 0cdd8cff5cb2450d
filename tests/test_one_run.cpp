// End-to-end: one kevra run per working directory, and the ways out that
// could leave the user's coord aside or lose it.  A second run while one
// works (real processes, the first held in its QM phase); the advice after a
// run killed by SIGKILL; coord a link to a file the run replaces, and
// linked coords that normal runs keep; a save that is gone, replaced or
// cannot be put back at the end, and the conformers written all the same; a
// save that cannot be looked at; a file-size limit with SIGXFSZ at its
// default action; a QM run that started without coord.

#include <signal.h>    // for kill, SIGKILL, SIGTERM, SIGXFSZ
#include <sys/stat.h>  // for mkfifo, lstat
#include <sys/wait.h>  // for WIFEXITED, WEXITSTATUS, WIFSIGNALED, WTERMSIG
#include <unistd.h>    // for geteuid, lchown

#include <filesystem>    // for copy_file, create_symlink, permissions, rename
#include <map>           // for map
#include <optional>      // for optional
#include <ostream>       // for ostream
#include <set>           // for set
#include <sstream>       // for istringstream
#include <string>        // for string
#include <system_error>  // for error_code
#include <vector>        // for vector

#include "directory_image.hpp"  // for directory_image
#include "file_size_limit.hpp"  // for FileSizeLimit
#include "fixture.hpp"          // for Coord, place_fixture, expect_coord_as_placed, ...
#include "lock_record.hpp"      // for record_save_in_lock
#include "program_run.hpp"      // for run_kevra, status_of, start_program, OutputFiles, ...
#include "qm_gate.hpp"          // for QmGate
#include "structio/worknames.hpp"  // for c_lockFile
#include "testasserts.hpp"
#include "unprivileged.hpp"  // for Unprivileged

namespace {

namespace fs = std::filesystem;
using kevra::test::Coord;
using kevra::test::directory_image;
using kevra::test::expect_coord_as_placed;
using kevra::test::files_here;
using kevra::test::OutputFiles;
using kevra::test::ProgramRun;
using kevra::test::place_fixture;
using kevra::test::QmGate;
using kevra::test::read_file;
using kevra::test::run_kevra;
using kevra::test::ScratchDir;
using kevra::test::status_of;
using kevra::test::Unprivileged;
using kevra::test::write_file;

const fs::path c_data = kevra::test::c_moleculeData;
constexpr const char* c_kevra = KEVRA_BIN_DIR "/kevra";
/// A short run: a few seconds of dynamics, a few snapshots.
constexpr const char* c_short = "-time 0.5 -dump 0.2";
/// A short QM run, held at its first QM program by a QmGate.
const std::vector<std::string> c_heldArgv{c_kevra, "-time", "0.5", "-dump", "0.2", "-dftb"};

/// The number of conformers in the ordered list of the report `out` (its
/// last place), or -1 when the report has no such list.
int listed_conformer_count(const std::string& out) {
    const auto list = out.find("written to <scoord.nnn>");
    if (list == std::string::npos) {
        return -1;
    }
    int count = 0;
    std::istringstream lines(out.substr(list));
    std::string line;
    while (std::getline(lines, line)) {
        const auto at = line.find(" dE (kcal):");
        if (at != std::string::npos) {
            count = std::stoi(line.substr(0, at));
        }
    }
    return count;
}

/// The numbers n of the files scoord.<n> in the current directory.
std::set<long> conformer_numbers_here() {
    std::set<long> numbers;
    for (const std::string& name : files_here()) {
        const std::string digits = name.substr(0, 7) == "scoord." ? name.substr(7) : "";
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
            numbers.insert(std::stol(digits));
        }
    }
    return numbers;
}

std::string lock_message(bool saved) {
    return std::string(
               "kevra: another kevra run, or a program it started, is working in this directory") +
           (saved ? " (coord is kept in coord.kevra_save meanwhile)" : "") +
           ". Nothing was changed\n";
}

class OneRun : public ::testing::TestWithParam<Coord> {};

TEST_P(OneRun, ASecondRunTouchesNothingTheAdviceAfterSigkillPutsCoordBack) {
    const Coord coord = GetParam();
    ScratchDir dir;
    place_fixture(coord);
    const QmGate gate(dir);
    const OutputFiles output(dir);
    const pid_t first = gate.start_held(c_heldArgv, {gate.search_path()}, output);
    ASSERT_GT(first, 0);
    const std::map<std::string, std::string> held = directory_image();

    // While the first run works: a second one changes nothing, the help
    // needs no lock.
    const ProgramRun second = run_kevra(dir, c_short);
    EXPECT_EQ(2, second.status);
    EXPECT_EQ(lock_message(true), second.err);
    EXPECT_EQ(held, directory_image());
    const ProgramRun help = run_kevra(dir, "-h");
    EXPECT_EQ(0, help.status) << help.err;
    EXPECT_EQ(held, directory_image());

    // Killed, the first run leaves its save, and the QM program it started
    // works on, holding the lock it was handed: the next run is kept out
    // until that program has ended too, so nothing moves the user's file
    // back while the program still writes to coord.
    ASSERT_EQ(0, kill(first, SIGKILL));
    const int status = status_of(first);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;
    const ProgramRun meanwhile = run_kevra(dir, c_short);
    EXPECT_EQ(2, meanwhile.status);
    EXPECT_EQ(lock_message(true), meanwhile.err);
    EXPECT_EQ(held, directory_image());
    // The orphaned program finishes its job and ends; then the next run says
    // how to put the save back, and following that gives the user's coord
    // back as it was.
    const pid_t orphan = gate.held_group();
    ASSERT_GT(orphan, 0);
    gate.open();
    EXPECT_TRUE(kevra::test::poll_until([&] { return kevra::test::running_in_group(orphan).empty(); }));
    const ProgramRun next = run_kevra(dir, c_short);
    EXPECT_EQ(2, next.status);
    EXPECT_EQ(
        std::string("kevra: coord.kevra_save exists: an earlier run ended before it could put "
                    "coord back, and coord holds other bytes (a structure of that run). "
                    "coord.kevra_save is your coord") +
            (coord == Coord::Link ? ", a link" : "") +
            ": put it back with 'mv coord.kevra_save coord'. Nothing was changed\n",
        next.err);
    fs::rename("coord.kevra_save", "coord");
    expect_coord_as_placed(coord);

    const ProgramRun last = run_kevra(dir, c_short);
    EXPECT_EQ(0, last.status) << last.err;
    EXPECT_EQ("all done.\n", last.err);
    expect_coord_as_placed(coord);
}

TEST_P(OneRun, RunsStartedTogetherOneWorksTheOtherIsRefused) {
    const Coord coord = GetParam();
    ScratchDir dir;
    place_fixture(coord);
    const QmGate gate(dir);
    const OutputFiles out_a(dir, ".a");
    const OutputFiles out_b(dir, ".b");
    const pid_t a =
        kevra::test::start_program(c_heldArgv, {gate.search_path()}, out_a.out, out_a.err);
    const pid_t b =
        kevra::test::start_program(c_heldArgv, {gate.search_path()}, out_b.out, out_b.err);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    if (!gate.wait_arrival()) {
        kevra::test::end_program(a);
        kevra::test::end_program(b);
        FAIL() << "neither run reached its QM phase:\n"
               << read_file(out_a.err) << read_file(out_b.err);
    }
    gate.open();
    const int status_a = status_of(a);
    const int status_b = status_of(b);
    const std::string err_a = read_file(out_a.err);
    const std::string err_b = read_file(out_b.err);
    // Which one wins is the scheduler's choice; that only one works is not.
    const bool a_worked = WIFEXITED(status_a) && WEXITSTATUS(status_a) == 0;
    const int refused = a_worked ? status_b : status_a;
    EXPECT_EQ("all done.\n", a_worked ? err_a : err_b);
    EXPECT_TRUE(WIFEXITED(refused) && WEXITSTATUS(refused) == 2) << "wait status " << refused;
    const std::string refusal = a_worked ? err_b : err_a;
    EXPECT_TRUE(refusal == lock_message(true) || refusal == lock_message(false)) << refusal;
    expect_coord_as_placed(coord);
}

INSTANTIATE_TEST_SUITE_P(Coords, OneRun, ::testing::Values(Coord::File, Coord::Link),
                         [](const ::testing::TestParamInfo<Coord>& param) {
                             return std::string(param.param == Coord::File ? "File" : "Link");
                         });

TEST(OneRunLeftover, TheAdviceFitsWhatItFinds) {
    // What a run killed by SIGKILL, or someone else, may leave at
    // coord.kevra_save, and what the next run says.  A save that holds no
    // structure never gets advice that would replace a coord holding one;
    // a save with hard links is never called safe to remove.
    struct Case {
        const char* what;
        void (*place)(const std::string& user);  ///< `user`: the bytes of the user's coord
        const char* says;
    };
    const Case cases[] = {
        {"hard-linked save, coord the run's copy",
         [](const std::string& user) {
             fs::create_directory("mine");
             write_file("coord.kevra_save", user);
             fs::create_hard_link("coord.kevra_save", "mine/keep.coord");
             write_file("coord", user);
         },
         "coord.kevra_save exists: an earlier run ended before it could put coord back, and coord "
         "still holds the same bytes, but coord.kevra_save has other names (hard links), which "
         "removing it would cut off. coord.kevra_save is your coord: put it back with 'mv "
         "coord.kevra_save coord'"},
        {"coord and the save two names of one file (a move aside cut short)",
         [](const std::string& user) {
             write_file("coord", user);
             fs::create_hard_link("coord", "coord.kevra_save");
         },
         "coord.kevra_save exists: an earlier run ended before it could put coord back, and coord "
         "and coord.kevra_save are two names of one file, so removing coord.kevra_save loses "
         "nothing: 'rm coord.kevra_save'"},
        {"empty save, coord holds a structure",
         [](const std::string& user) {
             write_file("coord.kevra_save", "");
             write_file("coord", user);
         },
         "coord.kevra_save exists but is empty, so it holds no structure, while coord holds one: "
         "remove coord.kevra_save to go on with coord as it is"},
        {"empty save, no coord", [](const std::string&) { write_file("coord.kevra_save", ""); },
         "coord.kevra_save exists: an earlier run ended before it could put coord back, and coord "
         "is missing. coord.kevra_save is your coord: put it back with 'mv coord.kevra_save "
         "coord'"},
        {"a directory",
         [](const std::string& user) {
             fs::create_directory("coord.kevra_save");
             write_file("coord", user);
         },
         "coord.kevra_save exists but is a directory, which holds no structure: rename or remove "
         "it "
         "before you run kevra here"},
        {"a FIFO, no coord",
         [](const std::string&) { ASSERT_EQ(0, mkfifo("coord.kevra_save", 0644)); },
         "coord.kevra_save exists but is a FIFO, which holds no structure: rename or remove it "
         "before you run kevra here"},
        {"a link to a directory",
         [](const std::string& user) {
             fs::create_directory("mine");
             fs::create_symlink("mine", "coord.kevra_save");
             write_file("coord", user);
         },
         "coord.kevra_save exists but is a link to a directory, which holds no structure: rename "
         "or "
         "remove it before you run kevra here"},
        {"a link to nothing, coord holds a structure",
         [](const std::string& user) {
             fs::create_symlink("mine/gone.coord", "coord.kevra_save");
             write_file("coord", user);
         },
         "coord.kevra_save exists but is a link to nothing, which holds no structure: rename or "
         "remove it before you run kevra here"},
        {"a link to nothing, no coord",
         [](const std::string&) { fs::create_symlink("mine/gone.coord", "coord.kevra_save"); },
         "coord.kevra_save exists: an earlier run ended before it could put coord back, and coord "
         "is missing. coord.kevra_save is your coord, a link: put it back with 'mv "
         "coord.kevra_save coord'"},
        {"coord a directory",
         [](const std::string& user) {
             write_file("coord.kevra_save", user);
             fs::create_directory("coord");
         },
         "coord.kevra_save exists: an earlier run ended before it could put coord back, and coord "
         "is a directory. Move coord out of the way, then put coord.kevra_save back with 'mv "
         "coord.kevra_save coord'"},
    };
    const std::string user = read_file(c_data / "coord");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        fs::copy_file(c_data / "solvent", "solvent");
        write_file(kevra::c_lockFile, "");  // the lock file that run held
        c.place(user);
        kevra::test::record_save_in_lock();  // and its record of the save
        const std::map<std::string, std::string> before = directory_image();
        const ProgramRun run = run_kevra(dir, c_short);
        EXPECT_EQ(2, run.status);
        EXPECT_EQ("kevra: " + std::string(c.says) + ". Nothing was changed\n", run.err);
        EXPECT_EQ(before, directory_image());
    }
}

TEST(OneRunLinkedCoord, ALinkToAFileTheRunReplacesIsRefused) {
    // coord a link, directly or through further links, to a file of the
    // working directory that the run removes or writes anew: the structure
    // the user started from would be gone.  Links elsewhere are the user's
    // own business and run as usual.
    struct Case {
        const char* what;
        void (*place)();
        const char* target;  ///< the file with the user's structure
        const char* work;    ///< the work file named, or nullptr: the run works
    };
    const Case cases[] = {
        {"restart from the best conformer", [] { fs::create_symlink("scoord.1", "coord"); },
         "scoord.1", "scoord.1"},
        {"through a link of the user's",
         [] {
             fs::create_directory("mine");
             fs::create_symlink("../zelta.trj.2", "mine/last");
             fs::create_symlink("mine/last", "coord");
         },
         "zelta.trj.2", "zelta.trj.2"},
        {"an absolute path through another folder",
         [] {
             fs::create_directory("mine");
             fs::create_symlink(fs::current_path() / "mine/../tmpcoord_kevra.3", "coord");
         },
         "tmpcoord_kevra.3", "tmpcoord_kevra.3"},
        {"the QM result", [] { fs::create_symlink("./.QUENNA", "coord"); }, ".QUENNA", ".QUENNA"},
        {"a file of the user's beside the work files",
         [] { fs::create_symlink("start.coord", "coord"); }, "start.coord", nullptr},
        {"a work file's name in another folder",
         [] {
             fs::create_directory("mine");
             fs::create_symlink("mine/scoord.1", "coord");
         },
         "mine/scoord.1", nullptr},
    };
    const std::string user = read_file(c_data / "coord");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        fs::copy_file(c_data / "solvent", "solvent");
        c.place();
        write_file(c.target, user);
        const std::map<std::string, std::string> before = directory_image();
        const ProgramRun run = run_kevra(dir, c_short);
        EXPECT_EQ(user, read_file(c.target));
        EXPECT_EQ(user, read_file("coord"));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status("coord")));
        if (c.work != nullptr) {
            EXPECT_EQ(2, run.status);
            EXPECT_EQ("kevra: coord is a link to " + std::string(c.work) +
                          ", which this run replaces: make coord a copy instead ('cp "
                          "--remove-destination " +
                          c.work + " coord'). Nothing was changed\n",
                      run.err);
            EXPECT_EQ(before, directory_image());
        } else {
            EXPECT_EQ(0, run.status) << run.err;
            EXPECT_EQ("all done.\n", run.err);
        }
    }
}

/// Gives the working directory its permissions back on every way out of a
/// test that takes them away, so that it can be removed.
struct PermissionsBack {
    explicit PermissionsBack(const ScratchDir& dir) : path(dir.path()) {}
    PermissionsBack(const PermissionsBack&) = delete;
    PermissionsBack& operator=(const PermissionsBack&) = delete;
    ~PermissionsBack() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::path path;  ///< by its full name: "." needs the permission to search it
};

/// What happens to the save while a run is held in its QM phase.
enum class Change { SaveMovedAway, SaveReplaced, DirectoryReadOnly };
/// How the run then ends: it goes on to its end, or a SIGTERM stops it.
enum class End { GoesOn, Stopped };

struct PutBackCase {
    const char* name;
    Change change;
    End end;
    const char* err;  ///< standard error of the run
};

const std::string c_gone =
    "kevra: cannot put coord back: coord.kevra_save, where your coord was kept, is gone (moved or "
    "removed during the run); coord is left as it is\n";
const std::string c_replaced =
    "kevra: cannot put coord back: coord.kevra_save is no longer the file your coord was moved to "
    "(replaced during the run); it and coord are left as they are\n";
const std::string c_readOnly =
    "kevra: cannot put coord back (Permission denied); your coord is kept in coord.kevra_save\n";
// The shell cannot make the redirection into the read-only directory; the
// status N it then ends with is the shell's own (dash 2, bash 1).
const std::string c_noResult =
    "kevra: .QUENNA: not written by \"quenna -dftb  > kevra_qm.out\" (it ended with status N)\n";

/// `text` with every "(it ended with status S)" whose S is not 0 written
/// "(it ended with status N)".
std::string with_failure_status_as_n(std::string text) {
    const std::string head = "(it ended with status ";
    for (auto at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        const auto digits = at + head.size();
        const auto end = text.find_first_not_of("0123456789", digits);
        if (end != std::string::npos && end > digits && text[end] == ')' &&
            text.compare(digits, end - digits, "0") != 0) {
            text.replace(digits, end - digits, "N");
        }
    }
    return text;
}

const PutBackCase c_putBackCases[] = {
    {"SaveMovedAway", Change::SaveMovedAway, End::GoesOn, c_gone.c_str()},
    {"SaveMovedAwayStopped", Change::SaveMovedAway, End::Stopped, c_gone.c_str()},
    {"SaveReplaced", Change::SaveReplaced, End::GoesOn, c_replaced.c_str()},
    {"SaveReplacedStopped", Change::SaveReplaced, End::Stopped, c_replaced.c_str()},
    // The run's own error first, then what became of coord.
    {"DirectoryReadOnly", Change::DirectoryReadOnly, End::GoesOn, nullptr},
    {"DirectoryReadOnlyStopped", Change::DirectoryReadOnly, End::Stopped, c_readOnly.c_str()},
};

void PrintTo(const PutBackCase& c, std::ostream* os) { *os << c.name; }

class OneRunPutBack : public ::testing::TestWithParam<PutBackCase> {};

TEST_P(OneRunPutBack, AFailureIsSaidAndNothingMoreIsChanged) {
    const PutBackCase& c = GetParam();
    ScratchDir dir;
    Unprivileged user;
    if (const std::string why = user.unavailable(c_kevra); !why.empty()) {
        GTEST_SKIP() << why;
    }
    place_fixture(Coord::File);
    const std::string coord = read_file("coord");
    user.take_over_working_directory();
    const QmGate gate(dir);
    const OutputFiles output(dir);
    const PermissionsBack permissions_back(dir);
    const pid_t pid = gate.start_held(user.argv(c_heldArgv), {gate.search_path()}, output);
    ASSERT_GT(pid, 0);

    switch (c.change) {
    case Change::SaveMovedAway: fs::rename("coord.kevra_save", "moved.coord"); break;
    case Change::SaveReplaced:
        fs::rename("coord.kevra_save", "moved.coord");
        write_file("coord.kevra_save", "not the save\n");
        break;
    case Change::DirectoryReadOnly:
        fs::permissions(dir.path(),
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        break;
    }
    const std::string run_copy = read_file("coord");
    if (c.end == End::Stopped) {
        ASSERT_EQ(0, kill(pid, SIGTERM));
    } else {
        gate.open();
    }
    const int status = status_of(pid);
    if (c.end == End::Stopped) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "wait status " << status;
    }
    // What the structure files hold is said last: the force-field conformer
    // when the stop came in the QM job, the refined one when the run went on
    // to its end and could not put coord back.
    const std::string kept =
        c.end == End::Stopped ? "kevra: stopped by SIGTERM; scoord.1 is the only force-field conformer\n"
        : c.err != nullptr    ? "kevra: scoord.1 is the only refined conformer\n"
                              : "";
    EXPECT_EQ((c.err != nullptr
                   ? std::string(c.err)
                   : c_noResult + "kevra: scoord.1 is the only force-field conformer\n" +
                         c_readOnly) +
                  kept,
              with_failure_status_as_n(read_file(output.err)));

    // The user's file is where the message says, and coord was not replaced.
    if (c.change == Change::DirectoryReadOnly) {
        EXPECT_EQ(coord, read_file("coord.kevra_save"));
    } else {
        EXPECT_EQ(coord, read_file("moved.coord"));
        EXPECT_EQ(c.change == Change::SaveReplaced ? "not the save\n" : "",
                  read_file("coord.kevra_save"));
    }
    if (c.end == End::Stopped) {
        EXPECT_EQ(run_copy, read_file("coord"));
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("coord")));
}

INSTANTIATE_TEST_SUITE_P(Cases, OneRunPutBack, ::testing::ValuesIn(c_putBackCases),
                         [](const ::testing::TestParamInfo<PutBackCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(OneRunSave, ADirectoryThatCannotBeListedIsRefused) {
    // A working directory its user may write and search but not read (the
    // run could not find its earlier conformers), or read and write but not
    // search (nothing in it can be looked at): the run refuses before it
    // touches any file, with no lock file left either.
    const struct {
        const char* what;
        fs::perms mode;
    } cases[] = {
        {"write and search", fs::perms::owner_write | fs::perms::owner_exec},
        {"read and write", fs::perms::owner_read | fs::perms::owner_write},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        Unprivileged user;
        if (const std::string why = user.unavailable(c_kevra); !why.empty()) {
            GTEST_SKIP() << why;
        }
        place_fixture(Coord::File);
        user.take_over_working_directory();
        const OutputFiles output(dir);
        const PermissionsBack permissions_back(dir);
        fs::permissions(dir.path(), c.mode);
        const pid_t pid = kevra::test::start_program(
            user.argv({c_kevra, "-time", "0.5", "-dump", "0.2"}), {}, output.out, output.err);
        ASSERT_GT(pid, 0);
        const int status = status_of(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "wait status " << status;
        EXPECT_EQ(
            "kevra: the working directory cannot be opened to list its files (Permission denied). "
            "Nothing was changed\n",
            read_file(output.err));
        EXPECT_EQ("", read_file(output.out));
        fs::permissions(dir.path(), fs::perms::owner_all);
        EXPECT_EQ((std::set<std::string>{"coord", "solvent"}), files_here());
        EXPECT_FALSE(fs::exists(kevra::c_lockFile));
        expect_coord_as_placed(Coord::File);
    }
}

TEST(OneRunFileSize, ALimitEndsTheRunThroughTheFailedWrite) {
    // A file-size limit (ulimit -f) with SIGXFSZ at its default action, as
    // a shell hands it down: the write past the limit fails, the run ends
    // with status 2 naming the file, no partial file, coord back.  The
    // limit is set in this process around the start of the program, which
    // begins with every signal at its default action.
    struct Case {
        const char* what;
        rlim_t bytes;
        std::vector<std::string> argv;
        const char* err;
        const char* unwritten;  ///< the file whose write failed, not left behind
    };
    const Case cases[] = {
        {"the run's copy of coord",
         512,
         {c_kevra, "-time", "0.05", "-dump", "0.5"},
         "kevra: coord (the run's working copy; your own coord is untouched): cannot write (File "
         "too large)\n",
         nullptr},
        {"the trajectory",
         4096,
         {c_kevra, "-time", "0.05", "-dump", "0.5"},
         "kevra: zelta.trj: cannot write (File too large)\n"
         "kevra: scoord.0 is the optimised input and scoord.1 to scoord.5 unoptimised snapshots of "
         "the dynamics\n",
         "zelta.trj"},
        {"rmsd's report",
         100,
         {KEVRA_BIN_DIR "/rmsd", "ethanol1.coord", "ethanol2.coord"},
         "rmsd: standard output: File too large\n",
         ".RMSD"},
        {"tolmic's scratch file",
         100,
         {KEVRA_BIN_DIR "/tolmic", "ethanol1.coord", "ethanol2.coord"},
         "tolmic: tmpcoord1: cannot write (File too large)\n",
         "tmpcoord1"},
        // What the others rely on: a program started so is ended by SIGXFSZ
        // when it does not ignore it.
        {"control: the shell", 512, {"/bin/sh", "-c", "printf '%1000s' x >big"}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        place_fixture(Coord::File);
        kevra::test::place_compare_fixture();
        const OutputFiles output(dir);
        pid_t pid = -1;
        {
            const kevra::test::FileSizeLimit limit(c.bytes);
            pid = kevra::test::start_program(c.argv, {}, output.out, output.err);
        }
        ASSERT_GT(pid, 0);
        const int status = status_of(pid);
        if (c.err == nullptr) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
                << "wait status " << status;
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "wait status " << status;
        EXPECT_EQ(c.err, read_file(output.err));
        if (c.unwritten != nullptr) {
            EXPECT_FALSE(fs::exists(c.unwritten));
        }
        expect_coord_as_placed(Coord::File);
        // The structures written before the limit was reached are whole.
        kevra::test::expect_whole_structure_files();
    }
}

TEST(OneRunResults, TheConformersAreWrittenWhenCoordCannotGoBack) {
    // A run without a QM option whose save is moved away or replaced while
    // it works (here by the rmsd that -enan runs, before the conformers are
    // written): the conformers are written all the same, then the run says
    // that coord is not back, with status 2.  Eight snapshots keep the
    // number of rmsd runs small.
    struct Case {
        const char* what;
        const char* tamper;  ///< shell commands run in the working directory
        const char* says;
    };
    const Case cases[] = {
        {"save moved away", "mv coord.kevra_save moved.coord",
         "kevra: cannot put coord back: coord.kevra_save, where your coord was kept, is gone "
         "(moved or removed during the run); coord is left as it is\n"
         "kevra: scoord.1 is the only conformer\n"},
        {"save replaced", "mv coord.kevra_save moved.coord && echo other >coord.kevra_save",
         "kevra: cannot put coord back: coord.kevra_save is no longer the file your coord was "
         "moved to (replaced during the run); it and coord are left as they are\n"
         "kevra: scoord.1 is the only conformer\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        place_fixture();
        const std::string coord = read_file("coord");
        // The rmsd first on PATH tampers once, then runs the real one.
        const fs::path bin = dir.path().string() + ".bin";
        fs::create_directory(bin);
        write_file(bin / "rmsd", std::string("#!/bin/sh\n"
                                             "if [ ! -e '") +
                                     bin.string() + "/done' ]; then : >'" + bin.string() +
                                     "/done'; " + c.tamper +
                                     "; fi\n"
                                     "exec '" KEVRA_BIN_DIR "/rmsd' \"$@\"\n");
        fs::permissions(bin / "rmsd", fs::perms::owner_all);
        const ProgramRun run =
            kevra::test::run_program(dir, {c_kevra, "-time", "0.2", "-dump", "0.1", "-enan"},
                                     {kevra::test::standin_search_path(bin.string() + ":")});
        const bool tampered = fs::exists(bin / "done");
        fs::remove_all(bin);
        ASSERT_TRUE(tampered) << "rmsd was never run";
        EXPECT_EQ(2, run.status);
        EXPECT_EQ(c.says, run.err);
        // Every conformer the report names is there, whole, and no other
        // scoord.N is left.
        const int listed = listed_conformer_count(run.out);
        ASSERT_GT(listed, 0) << run.out;
        std::set<long> expected;
        for (long n = 1; n <= listed; ++n) {
            expected.insert(n);
        }
        EXPECT_EQ(expected, conformer_numbers_here());
        kevra::test::expect_whole_structure_files();
        EXPECT_EQ(coord, read_file("moved.coord"));
    }
}

TEST(OneRunNoCoord, AQmRunThatStartedWithoutCoordLeavesNone) {
    // The structure comes from solvent; the QM jobs write theirs to coord,
    // which goes at the end, also when a stop ends the run.
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped by SIGTERM" : "to its end");
        ScratchDir dir;
        kevra::test::copy_files(c_data, {"solvent"});
        const QmGate gate(dir);
        const OutputFiles output(dir);
        const pid_t pid = gate.start_held(c_heldArgv, {gate.search_path()}, output);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(fs::exists("coord"));  // the QM job's structure
        if (stopped) {
            ASSERT_EQ(0, kill(pid, SIGTERM));
        } else {
            gate.open();
        }
        const std::optional<int> status = kevra::test::wait_program(pid);
        ASSERT_TRUE(status.has_value());
        if (stopped) {
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
        } else {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << read_file(output.err);
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status("coord")));
        EXPECT_FALSE(fs::exists(fs::symlink_status("coord.kevra_save")));
        EXPECT_EQ("", read_file(kevra::c_lockFile));  // its record gone with its coord
    }
}

TEST(OneRunLinkedCoord, NormalRunsKeepTheLinkAndItsContent) {
    if (!fs::exists(KEVRA_BIN_DIR "/rmsd")) {
        GTEST_SKIP() << "rmsd is not built";
    }
    // The force-field protocol, and the QM one, in which quenna and brisko
    // work on coord; a symbolic and a hard link.
    for (const Coord link : {Coord::Link, Coord::HardLink}) {
        for (const char* method : {"", " -dftb"}) {
            SCOPED_TRACE(std::string(method) +
                         (link == Coord::Link ? " symbolic link" : " hard link"));
            ScratchDir dir;
            place_fixture(link);
            const std::string coord = read_file("coord");
            const ProgramRun run = run_kevra(dir, c_short + std::string(method));
            ASSERT_EQ(0, run.status) << run.err;
            expect_coord_as_placed(link, coord);
        }
    }
}

}  // namespace
