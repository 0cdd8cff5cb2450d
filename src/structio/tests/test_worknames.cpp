// Tests of the work-file names.
#include "structio/worknames.hpp"

#include <gtest/gtest.h>

#include <stdexcept>    // for invalid_argument
#include <string>       // for string
#include <string_view>  // for string_view

namespace kevra {
namespace {

// The table checks that the number is written in plain decimal with no padding and no width limit:
// 0 gives "scoord.0" and 123456 gives six digits after the stem.
TEST(WorknamesTest, NamesCarryTheFullNumber) {
    const struct {
        long n;
        const char* name1;
        const char* name3;
    } cases[] = {
        {0, "scoord.0", "tmpcoord_kevra.0"},
        {7, "scoord.7", "tmpcoord_kevra.7"},
        {10, "scoord.10", "tmpcoord_kevra.10"},
        {999, "scoord.999", "tmpcoord_kevra.999"},
        {1000, "scoord.1000", "tmpcoord_kevra.1000"},
        {10000, "scoord.10000", "tmpcoord_kevra.10000"},
        {99999, "scoord.99999", "tmpcoord_kevra.99999"},
        {123456, "scoord.123456", "tmpcoord_kevra.123456"},  // beyond five digits
    };
    // For each n, both stems are checked; getname1 and getname3 differ only in the stem they hand
    // to numbered(), so a difference between them points at the stem.
    for (const auto& c : cases) {
        EXPECT_EQ(getname1(c.n), c.name1);
        EXPECT_EQ(getname3(c.n), c.name3);
    }
    // -1 is the first negative number; numbered() throws std::invalid_argument for it before any
    // name is formed, so neither function returns a string.
    EXPECT_THROW(getname1(-1), std::invalid_argument);
    EXPECT_THROW(getname3(-1), std::invalid_argument);
}

// The command keeps the two numbers in the order given, without sorting or dropping duplicates:
// (123, 7) names scoord.123 first, and (42, 42) names the same file twice. The redirection follows
// the second name with no blank.
TEST(WorknamesTest, RmsdCommand) {
    EXPECT_EQ(getname2(5, 123), "rmsd scoord.5 scoord.123>/dev/null");
    EXPECT_EQ(getname2(123, 7), "rmsd scoord.123 scoord.7>/dev/null");
    EXPECT_EQ(getname2(42, 42), "rmsd scoord.42 scoord.42>/dev/null");
    EXPECT_EQ(getname2(1000, 1), "rmsd scoord.1000 scoord.1>/dev/null");
}

// The names that a link `coord` must not lead to: every work file, and
// nothing that merely resembles one.
TEST(WorknamesTest, WorkFileNames) {
    // The names are string_views over string literals, which live for the whole program, so the
    // table holds no dangling views.
    const struct {
        std::string_view name;
        bool work;
    } cases[] = {
        // The fixed names, exactly.
        {"zelta.trj", true},
        {"tmpcoord1", true},
        {"tmpcoord2", true},
        {".RMSD", true},
        {"inp", true},
        {"ORCA.XYZ", true},
        {"inp.engrad", true},
        {"kevra_qm.out", true},
        {".QUENNA", true},
        // The numbered names: stem and at least one digit, nothing else.
        {"scoord.0", true},
        {"scoord.123456", true},
        {"tmpcoord_kevra.7", true},
        {"zelta.trj.12", true},
        {"scoord.007", true},
        // Near misses.
        {"", false},
        {"scoord.", false},
        {"tmpcoord_kevra.", false},
        {"zelta.trj.", false},
        {"scoord.1a", false},
        {"scoord.1.bak", false},
        {"scoord.+1", false},
        {"scoord.-1", false},
        {"scoord. 1", false},
        {"xscoord.1", false},
        {"scoord1", false},
        {"zelta.trj.x", false},
        {"zelta.trj2", false},
        {"tmpcoord3", false},
        {"tmpcoord", false},
        {"INP", false},
        {"Inp", false},
        {"inp ", false},
        {" inp", false},
        {"inp.", false},
        {"orca.xyz", false},
        {".rmsd", false},
        {"RMSD", false},
        {"kevra_qm", false},
        {"coord", false},
        {"coord.kevra_save", false},
        {"./scoord.1", false},
        {"mine/scoord.1", false},
    };
    // Quoting the name in the failure message makes the empty name and the leading or trailing
    // blanks of " inp" and "inp " visible.
    for (const auto& c : cases) {
        EXPECT_EQ(is_work_file_name(c.name), c.work) << '"' << c.name << '"';
    }
    // The numbered names as the writers make them.
    EXPECT_TRUE(is_work_file_name(getname1(0)));
    // getname3(99999) gives "tmpcoord_kevra.99999", and every character after the stem is a digit,
    // so the names the writers make are recognised by the checker.
    EXPECT_TRUE(is_work_file_name(getname3(99999)));
}

TEST(WorknamesTest, NamesWorkFileMatchesWholeNamesOnly) {
    // `named` is the expected result of names_work_file for that text and name.
    const struct {
        std::string_view text;
        std::string_view name;
        bool named;
    } cases[] = {
        {"orca inp > kevra_qm.out", "inp", true},
        {"orca inp > kevra_qm.out", "kevra_qm.out", true},
        {"rmsd tmpcoord1 tmpcoord2 >/dev/null", "tmpcoord2", true},
        {"x >kevra_qm.out", "kevra_qm.out", true},
        {"('* xyzfile',2I4,' ORCA.XYZ')", "ORCA.XYZ", true},
        {"orca inp.engrad", "inp", false},
        {"orca xinp", "inp", false},
        {"orca inp_2", "inp", false},
        {"cat kevra_qm.out2", "kevra_qm.out", false},
        {"rmsd tmpcoord12", "tmpcoord1", false},
        {"rmsd tmpcoord1", "", false},
        {"", "inp", false},
    };
    // A match counts only when neither neighbour is a letter, digit, '.' or '_'. "inp" in "orca
    // inp.engrad" fails on the '.' after it, and "kevra_qm.out" after '>' passes. An empty name,
    // or an empty text, never matches.
    for (const auto& c : cases) {
        EXPECT_EQ(names_work_file(c.text, c.name), c.named) << c.text << " / " << c.name;
    }
}

}  // namespace
}  // namespace kevra
