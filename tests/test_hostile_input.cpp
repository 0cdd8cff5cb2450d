// Hostile input fed to the three programs: counts the file cannot hold,
// records without end, malformed values, files without atoms, runs that ask
// for more memory than there is.  Every case runs the built program
// under an address-space limit far below what any of its counts would ask
// for, so a count that sized an array before the records are read fails the
// test with std::bad_alloc instead of the message about the file.
#include <filesystem>  // for path, permissions
#include <optional>    // for optional
#include <set>         // for set
#include <string>      // for string
#include <utility>     // for pair, move
#include <vector>      // for vector

#include "fixture.hpp"       // for expect_coord_as_placed
#include "program_run.hpp"   // for ProgramRun, run_captured, files_here
#include "testasserts.hpp"
#include "unprivileged.hpp"  // for Unprivileged

namespace {

namespace fs = std::filesystem;
using kevra::test::files_here;
using kevra::test::read_file;
using kevra::test::ScratchDir;
using kevra::test::write_file;

// 256 MiB of address space: a normal run of each program needs about 30, a
// count-sized array of any case below at least 2.4 GiB.
constexpr const char* c_limit = "ulimit -v 262144; ";

using Files = std::vector<std::pair<std::string, std::string>>;

struct Hostile {
    const char* what;
    const char* command;  // program and arguments, run with the built programs first on PATH
    Files files;          // written into the scratch directory first
    int status;
    std::string err;      // the whole of standard error
    std::set<std::string> leaves = {};  // work files a run stopped midway leaves behind
    Files links = {};                   // symbolic links (name, target) made beside the files
};

// Runs one case in a fresh directory and checks its status and message, that
// nothing non-finite was printed, and that the files it was given (the user's
// coord among them) are as they were.
void check(const Hostile& c) {
    ScratchDir dir;
    for (const auto& [name, text] : c.files) {
        write_file(name, text);
    }
    for (const auto& [name, target] : c.links) {
        fs::create_symlink(target, name);
    }
    std::set<std::string> after = files_here();
    after.insert(c.leaves.begin(), c.leaves.end());
    const kevra::test::ProgramRun run = kevra::test::run_captured(
        dir, std::string(c_limit) + "PATH='" KEVRA_BIN_DIR "':\"$PATH\" " + c.command);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(run.out.find("NaN"), std::string::npos) << c.what;
    EXPECT_EQ(run.out.find("Inf"), std::string::npos) << c.what;
    for (const auto& [name, text] : c.files) {
        EXPECT_EQ(read_file(name), text) << c.what << ": " << name;
    }
    EXPECT_EQ(files_here(), after) << c.what;
}

std::string kevra_fixture(const char* name) {
    return read_file(fs::path(KEVRA_E2E_DATA) / "kevra" / name);
}

// The kevra fixture's solvent with record `line` (1-based) replaced by `record`.
std::string solvent_with(int line, const std::string& record) {
    std::string text = kevra_fixture("solvent");
    std::size_t start = 0;
    for (int k = 1; k < line; ++k) {
        start = text.find('\n', start) + 1;
    }
    return text.replace(start, text.find('\n', start) - start, record);
}

// A kevra case: the fixture's coord beside the given solvent, a short run.
Hostile kevra_case(const char* what, const std::string& solvent, const std::string& message,
                   std::set<std::string> leaves = {}) {
    return {what, "kevra -time 1 -dump 0.1", {{"solvent", solvent}, {"coord", kevra_fixture("coord")}}, 2,
            "kevra: " + message + "\n", std::move(leaves)};
}

TEST(HostileInput, CountsTheFileCannotHold) {
    const Hostile cases[] = {
        kevra_case("atom count of a million", solvent_with(1, "1000000 1.0"),
                   "solvent, line 56: atom entry 42 of 1000000: expected 6 values, found 0"),
        kevra_case("atom count near 2^31", solvent_with(1, "2000000000 1.0"),
                   "solvent, line 56: atom entry 42 of 2000000000: expected 6 values, found 0"),
        kevra_case("hydrogen-bond count", solvent_with(13, "9 14 15 2000000000 22"),
                   "solvent, line 56: the file ends after 24 of the 2000000000 hydrogen- and "
                   "halogen-bond terms"),
        kevra_case("pair count", solvent_with(13, "9 14 15 2 2000000000"),
                   "solvent, line 56: the file ends after 24 of the 2000000000 non-covalent pairs"),
        kevra_case("negative term counts", solvent_with(13, "-3 -2 -1 -5 -1"),
                   "solvent, line 13: bond count -3 is negative"),
        kevra_case("no atom", solvent_with(1, "0 1.0"),
                   "solvent, line 1: atom count 0: the molecule has no atom"),
        {"XYZ count of a hundred million", "rmsd a.xyz a.xyz",
         {{"a.xyz", "100000000\ntitle\nC 0 0 0\nC 1 0 0\n"}}, 2,
         "rmsd: a.xyz, line 5: atom 3 of 100000000: expected 4 values, found 0\n"},
        {"XYZ count near 2^31", "rmsd a.xyz a.xyz", {{"a.xyz", "2000000000\ntitle\nC 0 0 0\n"}}, 2,
         "rmsd: a.xyz, line 4: atom 2 of 2000000000: expected 4 values, found 0\n"},
    };
    for (const Hostile& c : cases) {
        check(c);
    }
}

TEST(HostileInput, MalformedAndAbsurdValues) {
    // Records of the fixture: 3 is atom 1, 14 the first bond, 37 a torsion.
    const std::string atom1 = "8 0.0000000000 0.0000000000 0.0000000000 -0.639000 0";
    const std::string torsion = "5 1 2 3 1 0 0.0 1.0 3.0 0.0 ";
    // Finite but absurd parameters run until the dynamics meets a NaN, which
    // ends the run before its first snapshot: the error says what is left.
    const std::set<std::string> blown_up{"scoord.0", "zelta.trj"};
    const std::string nan_energy =
        "molecular dynamics (zelta.trj), step 20: the potential energy is NaN\n"
        "kevra: scoord.0 is the optimised input";
    const Hostile cases[] = {
        kevra_case("Inf coordinate", solvent_with(3, "8 Inf 1.37 -0.11 -0.3 0"),
                   "solvent, line 3: atom entry 1 of 10: 'Inf' is not a finite number"),
        kevra_case("NaN coordinate", solvent_with(3, "8 0.0 NaN 0.0 -0.639000 0"),
                   "solvent, line 3: atom entry 1 of 10: 'NaN' is not a finite number"),
        kevra_case("NaN bond length", solvent_with(14, "1 2 NaN 0.1500 6.0"),
                   "solvent, line 14: bond entry 1 of 9: 'NaN' is not a finite number"),
        kevra_case("charge of 2.1e29", solvent_with(3, "8 0.0 0.0 0.0 2.1e29 0"),
                   nan_energy, blown_up),
        kevra_case("torsion barrier of 2.5e43", solvent_with(37, torsion + "2.5e43"),
                   nan_energy, blown_up),
        kevra_case("bond length of 1e10", solvent_with(14, "1 2 1e10 0.1500 6.0"),
                   nan_energy, blown_up),
        kevra_case("control characters", solvent_with(3, std::string("8 0.0 0.0\0\x1b[2J 0.0 -0.639000 0", 30)),
                   "solvent, line 3: atom entry 1 of 10: '0.0\\0\\x1B[2J' is not a number"),
        kevra_case("element without a mass", solvent_with(3, "86 0.0 0.0 0.0 -0.639000 0"),
                   "solvent, line 3: atom 1 (element 86) has no mass for the molecular dynamics"),
        kevra_case("coordinate too large for its field", solvent_with(3, "8 -2e9 0.0 0.0 -0.639000 0"),
                   "scoord.0: structure not written: coordinate 1 of atom 1 is -1484457421.5758834 "
                   "Bohr, too large for its field"),
    };
    ASSERT_EQ(solvent_with(3, atom1), kevra_fixture("solvent"));
    ASSERT_EQ(solvent_with(37, torsion + "0.000667"), kevra_fixture("solvent"));
    for (const Hostile& c : cases) {
        check(c);
    }
}

TEST(HostileInput, RecordsWithoutEnd) {
    // Records far longer than the 1 MiB bound; /dev/zero never ends, and a
    // reader without the bound takes memory until the address-space limit.
    const std::string huge(3'000'000, '7');
    const std::string ok = "$coord\n 0 0 0 c\n 2.5 0 0 o\n$end\n";
    const std::string long_atom =
        "$coord\n 0 0 0 c\n 2.5 0 0 o" + std::string(3'000'000, ' ') + "\n$end\n";
    const std::string message = ": record longer than 1048576 characters\n";
    const Hostile cases[] = {
        {"solvent a link to /dev/zero", "kevra -time 1 -dump 0.1",
         {{"coord", kevra_fixture("coord")}}, 2, "kevra: solvent, line 1" + message, {},
         {{"solvent", "/dev/zero"}}},
        {"rmsd, one line of 3 MB", "rmsd a a", {{"a", huge}}, 2, "rmsd: a, line 1" + message},
        {"rmsd, an atom record of 3 MB", "rmsd a b", {{"a", ok}, {"b", long_atom}}, 2,
         "rmsd: b, line 3" + message},
        {"tolmic, one line of 3 MB", "tolmic a a", {{"a", huge}}, 2, "tolmic: a, line 1" + message},
        {"tolmic, an atom record of 3 MB", "tolmic a b", {{"a", ok}, {"b", long_atom}}, 2,
         "tolmic: b, line 3" + message},
    };
    for (const Hostile& c : cases) {
        check(c);
    }
}

// A force field of `nat` hydrogen atoms on a grid 10 Bohr apart, without
// terms: a molecule that the file describes in full.
std::string hydrogens(int nat) {
    std::string text = std::to_string(nat) + " 1.0\nhydrogen grid\n";
    for (int i = 0; i < nat; ++i) {
        text += "1 " + std::to_string(10 * (i % 20)) + " " + std::to_string(10 * (i / 20 % 20)) +
                " " + std::to_string(10 * (i / 400)) + " 0.0 0\n";
    }
    return text + "0 0 0 0 0\n\n";
}

TEST(HostileInput, MoreThanMemoryHolds) {
    // What the options or the molecule ask for exceeds the address-space
    // limit: 2,000,000 snapshots of 10 atoms take about 1 GiB, the pair
    // tables of 6000 atoms 288 MB each.
    const Hostile cases[] = {
        {"-time 500 -dump 0.001", "kevra -time 500 -dump 0.001",
         {{"solvent", kevra_fixture("solvent")}, {"coord", kevra_fixture("coord")}}, 2,
         "kevra: not enough memory for the 2000000 snapshots that -time 500 and -dump 0.001 ask "
         "for (10 atoms each)\n"},
        kevra_case("a molecule of 6000 atoms", hydrogens(6000),
                   "not enough memory for a molecule of 6000 atoms"),
    };
    for (const Hostile& c : cases) {
        check(c);
    }
}

TEST(HostileInput, ComparisonsWithoutAResult) {
    const std::string ok = "$coord\n 0 0 0 c\n 2.5 0 0 o\n$end\n";
    const std::string empty = "$coord\n$end\n";
    const Hostile cases[] = {
        // rmsd: nothing to compare is no result; no .RMSD is written.
        {"rmsd without arguments", "rmsd", {}, 2,
         "rmsd: usage: rmsd <structure file 1> <structure file 2>\n"},
        {"rmsd, both files missing", "rmsd a b", {}, 2, "rmsd: a: no such file\n"},
        {"rmsd, one file missing", "rmsd a b", {{"a", ok}}, 2, "rmsd: b: no such file\n"},
        {"rmsd, a file name with an accent and an 8-bit control",
         "rmsd \"$(printf 'caf\\303\\251\\233')\" b", {}, 2,
         "rmsd: caf\xc3\xa9\\x9B: no such file\n"},
        {"rmsd, files without atoms", "rmsd a b", {{"a", empty}, {"b", empty}}, 2,
         "rmsd: a, line 2: the $coord block holds no atom record\n"},
        {"rmsd, XYZ count 0", "rmsd a b", {{"a", "0\ntitle\n"}, {"b", ok}}, 2,
         "rmsd: a, line 1: atom count 0: the file holds no atom\n"},
        {"rmsd, NaN coordinate", "rmsd a b", {{"a", ok}, {"b", "$coord\n 0 0 NaN c\n 2.5 0 0 o\n$end\n"}}, 2,
         "rmsd: b, line 2: 'NaN' is not a finite number\n"},
        {"rmsd, control characters", "rmsd a a", {{"a", "$coord\n 0 0 \x1b[31m\r\v c\n$end\n"}}, 2,
         "rmsd: a, line 2: '\\x1B[31m' is not a number\n"},
        // tolmic: a file without atom records is no structure.
        {"tolmic on a text file", "tolmic README README", {{"README", "Read me.\nNo numbers here.\n"}}, 2,
         "tolmic: README: no atom record (a record of three numbers)\n"},
        {"tolmic on random bytes", "tolmic bytes bytes",
         {{"bytes", std::string("\x7f" "ELF\x02\x01\0\0\n\x89PNG\r\n\x1a\n\xff\xfe", 19)}}, 2,
         "tolmic: bytes: no atom record (a record of three numbers)\n"},
        {"tolmic on an empty block", "tolmic a b", {{"a", empty}, {"b", ok}}, 2,
         "tolmic: a: no atom record (a record of three numbers)\n"},
        {"tolmic, one file missing", "tolmic a b", {{"a", ok}}, 2, "tolmic: b: no such file\n"},
        {"tolmic, NaN coordinate", "tolmic a b", {{"a", ok}, {"b", "$coord\n 0 0 0 c\n 2.5 NaN 0 o\n 1 1 1\n$end\n"}},
         2, "tolmic: b, line 3: 'NaN' is not a finite number\n"},
    };
    for (const Hostile& c : cases) {
        check(c);
    }
}

// A file that is there but cannot be opened is named with the system's
// reason; these reasons hold for root too.
TEST(HostileInput, FilesThatCannotBeOpenedGiveTheCause) {
    const std::string ok = "$coord\n 0 0 0 c\n 2.5 0 0 o\n$end\n";
    const std::string loop = ": cannot open (Too many levels of symbolic links)\n";
    const Hostile cases[] = {
        {"kevra, solvent a loop of links", "kevra -time 1 -dump 0.1",
         {{"coord", kevra_fixture("coord")}}, 2, "kevra: solvent" + loop, {}, {{"solvent", "solvent"}}},
        {"rmsd, a loop of links", "rmsd ok loop", {{"ok", ok}}, 2, "rmsd: loop" + loop, {},
         {{"loop", "loop"}}},
        {"rmsd, a path through a file", "rmsd ok ok/a", {{"ok", ok}}, 2,
         "rmsd: ok/a: cannot open (Not a directory)\n"},
        {"tolmic, a loop of links", "tolmic loop ok", {{"ok", ok}}, 2, "tolmic: loop" + loop, {},
         {{"loop", "loop"}}},
        {"tolmic, a path through a file", "tolmic ok ok/a", {{"ok", ok}}, 2,
         "tolmic: ok/a: cannot open (Not a directory)\n"},
    };
    for (const Hostile& c : cases) {
        check(c);
    }
}

// A file the user may not read: "Permission denied".  Root may read any file,
// so the programs run as an unprivileged user there.
TEST(HostileInput, AFileThatMayNotBeReadIsNamedSo) {
    const struct {
        const char* program;
        const char* args;
        const char* err;
    } cases[] = {
        {"kevra", "-time 1 -dump 0.1", "kevra: solvent: cannot open (Permission denied)\n"},
        {"rmsd", "coord solvent", "rmsd: solvent: cannot open (Permission denied)\n"},
        {"tolmic", "coord solvent", "tolmic: solvent: cannot open (Permission denied)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        ScratchDir dir;
        write_file("solvent", kevra_fixture("solvent"));
        write_file("coord", kevra_fixture("coord"));
        fs::permissions("solvent", fs::perms::none);
        const std::string program = KEVRA_BIN_DIR "/" + std::string(c.program);
        const kevra::test::Unprivileged user;
        if (const std::string why = user.unavailable(program); !why.empty()) {
            GTEST_SKIP() << why;
        }
        user.open_working_directory();
        const kevra::test::ProgramRun run = kevra::test::run_captured(
            dir, "PATH='" KEVRA_BIN_DIR "':\"$PATH\" " + user.shell_words() + program + " " + c.args);
        EXPECT_EQ(2, run.status);
        EXPECT_EQ(c.err, run.err);
        kevra::test::expect_coord_as_placed();
    }
}

}  // namespace
