// Option scan, banner, help text and summary of kevra.
#include "search/options.hpp"

#include <algorithm>  // for find
#include <filesystem>  // for create_directory, remove
#include <string>  // for string
#include <string_view>  // for string_view
#include <vector>  // for vector

#include "common/error.hpp"
#include "testasserts.hpp"

namespace kevra {
namespace {

using Args = std::vector<std::string>;

// One row of expected settings. time and dump hold the ps values times 1000, truncated: "-time 50"
// gives 50000 and "-time 0.0015" gives 1. tmax, acc and ecut are kept as read.
struct ScanCase {
    Args args;
    double tmax;
    int time, dump;
    double acc, ecut;
    // method is the refinement code 0..6 set by the last method option found, and 0 when there is
    // none.
    int method;
    bool enan;
};

// Each row is scanned on its own, starting from the defaults 600, 100000, 4000, 1.0, 10.0, method
// 0 and no enan. The rows show four rules: an option matches anywhere in an argument, but only
// with a blank after it; a value option reads the next argument's text as a number, or 0 when it
// is missing or unreadable; that text is still scanned for options; and a repeated option keeps
// its last value.
TEST(ScanOptions, SettingsTable) {
    // With the cut, 76 x plus "-dftb" keeps only "-dft" at the very end, with no blank after it,
    // so nothing matches. With 74 x the text is 79 characters, which leaves room for the blank, so
    // -dftb sets 3. In the "-ecut" "-temp 300" row, ecut reads 300 from that text, while -temp
    // finds no later argument and reads 0.
    const ScanCase cases[] = {
        {{}, 600.0, 100000, 4000, 1.0, 10.0, 0, false},
        {{"-temp", "800", "-time", "50", "-dump", "2.5"}, 800.0, 50000, 2500, 1.0, 10.0, 0, false},
        {{"-time", "0.0015"}, 600.0, 1, 4000, 1.0, 10.0, 0, false},
        {{"-temp", "650.7"}, 650.7, 100000, 4000, 1.0, 10.0, 0, false},
        {{"-temp"}, 0.0, 100000, 4000, 1.0, 10.0, 0, false},
        {{"-temp", "-dftb"}, 0.0, 100000, 4000, 1.0, 10.0, 3, false},
        {{"-hf3cO", "-dftb"}, 600.0, 100000, 4000, 1.0, 10.0, 3, false},
        {{"-dftb", "-hf3cO"}, 600.0, 100000, 4000, 1.0, 10.0, 1, false},
        {{"-dftb -mopac"}, 600.0, 100000, 4000, 1.0, 10.0, 4, false},
        {{"-dftO"}, 600.0, 100000, 4000, 1.0, 10.0, 2, false},
        {{"-dft"}, 600.0, 100000, 4000, 1.0, 10.0, 6, false},
        {{"-hf-3c"}, 600.0, 100000, 4000, 1.0, 10.0, 5, false},
        {{"-hf3c"}, 600.0, 100000, 4000, 1.0, 10.0, 5, false},
        {{"-hf-3cO"}, 600.0, 100000, 4000, 1.0, 10.0, 1, false},
        {{"-mopac", "-dft"}, 600.0, 100000, 4000, 1.0, 10.0, 6, false},
        {{"-enan"}, 600.0, 100000, 4000, 1.0, 10.0, 0, true},
        {{"-enantiomers"}, 600.0, 100000, 4000, 1.0, 10.0, 0, false},
        {{"-temp=800", "-dftbx"}, 600.0, 100000, 4000, 1.0, 10.0, 0, false},
        {{"x-temp", "700"}, 700.0, 100000, 4000, 1.0, 10.0, 0, false},
        {{"-acc", "0.1", "-ecut", "5"}, 600.0, 100000, 4000, 0.1, 5.0, 0, false},
        {{"-acc", "abc"}, 600.0, 100000, 4000, 0.0, 10.0, 0, false},
        {{"-temp", "700", "-temp", "800"}, 800.0, 100000, 4000, 1.0, 10.0, 0, false},
        // the value's text is tested for the remaining options of the position
        {{"-temp", "500 -dftb"}, 500.0, 100000, 4000, 1.0, 10.0, 3, false},
        {{"-ecut", "-temp 300"}, 0.0, 100000, 4000, 1.0, 300.0, 0, false},
        // arguments are cut to 80 characters
        {{std::string(76, 'x') + "-dftb"}, 600.0, 100000, 4000, 1.0, 10.0, 0, false},
        {{std::string(74, 'x') + "-dftb"}, 600.0, 100000, 4000, 1.0, 10.0, 3, false},
    };
    // The bracketed argument list names the failing row in the trace, since many rows share the
    // same expected values.
    for (const ScanCase& c : cases) {
        std::string name;
        for (const std::string& a : c.args) {
            name += "[" + a + "]";
        }
        SCOPED_TRACE(name);
        const OptionScan scan = scan_options(c.args);
        // No row here asks for help or is refused, so each one must end in a normal run.
        EXPECT_EQ(scan.outcome, ScanOutcome::Run);
        EXPECT_EQ(scan.settings.tmax, c.tmax);
        EXPECT_EQ(scan.settings.time, c.time);
        EXPECT_EQ(scan.settings.dump, c.dump);
        EXPECT_EQ(scan.settings.acc, c.acc);
        EXPECT_EQ(scan.settings.ecut, c.ecut);
        EXPECT_EQ(scan.settings.method, c.method);
        EXPECT_EQ(scan.settings.enan, c.enan);
        // No row changes tboltz. It is compared exactly with 298.15 as a float widened to double.
        EXPECT_EQ(scan.settings.tboltz, 298.1499938964844);
    }
}

// Only the first 20 arguments are scanned as options. A value option at position 20 still reads
// position 21 as its text and scans that text, so "-mopac" there sets method 4 and leaves tmax at
// 0.
TEST(ScanOptions, OnlyTwentyPositionsAreScanned) {
    Args args(19, "x");
    args.push_back("-dftb");  // position 20
    EXPECT_EQ(scan_options(args).settings.method, 3);
    args.push_back("-mopac");  // position 21: never an option of its own
    EXPECT_EQ(scan_options(args).settings.method, 3);
    args[19] = "-temp";  // position 20 takes position 21 as its value text
    const OptionScan scan = scan_options(args);
    EXPECT_EQ(scan.settings.tmax, 0.0);
    EXPECT_EQ(scan.settings.method, 4);
}

// -h in any of the first 20 positions, even after a word inside one argument, gives Help before
// values are checked. "-dump 0" and "-time 3E6" would otherwise be refused.
TEST(ScanOptions, HelpAnywhereInTheFirstTwenty) {
    for (const Args& args : {Args{"-h"}, Args{"-temp", "800", "-dftb", "-h"},
                             Args{"-dump", "0", "-h"}, Args{"-time", "3E6", "-h"},
                             Args{"x -h"}}) {
        EXPECT_EQ(scan_options(args).outcome, ScanOutcome::Help);
    }
    // At position 21 the -h is not scanned. In "-hf3c" the -h has no blank after it. Both
    // therefore run.
    Args late(20, "x");
    late.push_back("-h");
    EXPECT_EQ(scan_options(late).outcome, ScanOutcome::Run);
    EXPECT_EQ(scan_options(Args{"-hf3c"}).outcome, ScanOutcome::Run);
}

// Each of these throws UsageError. The cases are a dump that truncates to 0 steps (missing, 0,
// 0.0009 or negative), a negative time or temperature, and step counts beyond int: -time 3E6 gives
// 3e9 steps, above 2147483647.
TEST(ScanOptions, RefusedValues) {
    const Args refused[] = {
        {"-dump", "0"},
        {"-dump", "0.0009"},
        {"-dump"},
        {"-dump", "-4"},
        {"-time", "-1"},
        {"-temp", "-300"},
        {"-time", "3E6"},       // 3e9 steps
        {"-dump", "1E10"},
        {"-time", "600000"},    // 4 * time leaves 32 bits
        {"-temp", "3E9"},
    };
    for (const Args& args : refused) {
        // args[0] names the failing option in the report.
        EXPECT_THROW(scan_options(args), UsageError) << args[0];
    }
    // Zero values that the run can still carry out are accepted.
    EXPECT_EQ(scan_options(Args{"-time", "0"}).settings.time, 0);
    // 0.001 ps is the smallest dump that truncates to a nonzero step count, 1.
    EXPECT_EQ(scan_options(Args{"-dump", "0.001"}).settings.dump, 1);
    // 536870 ps is 536870000 steps, and 4 × 536870000 = 2147480000 stays below 2147483647. 600000
    // ps would give 2400000000 and is refused.
    EXPECT_EQ(scan_options(Args{"-time", "536870"}).settings.time, 536870000);
}

// compute_nopt gives four snapshots per dump interval, truncated: 4 × 100000 / 4000 = 100, 4 ×
// 50000 / 2500 = 80, and 4 × 1000 / 300 = 13.
TEST(ScanOptions, Nopt) {
    EXPECT_EQ(compute_nopt(scan_options(Args{}).settings), 100);
    EXPECT_EQ(compute_nopt(scan_options(Args{"-time", "50", "-dump", "2.5"}).settings), 80);
    EXPECT_EQ(compute_nopt(scan_options(Args{"-time", "1", "-dump", "0.3"}).settings), 13);
}

// The message shows compute_nopt's count and the step counts divided back by 1000, so truncated
// inputs show their stored value. -dump 0.0109 becomes 10 steps, shown as 0.01, and 4 × 1250 / 10
// = 500 snapshots. -time 0.0015 is 1 step, shown as 0.001, and 4 × 1 / 2500 = 0. One atom takes
// the singular "atom".
TEST(KevraText, SnapshotMemoryMessageShowsTheTimesInPs) {
    const struct {
        Args args;
        int nat;
        const char* message;
    } cases[] = {
        {{"-time", "500", "-dump", "0.001"}, 10,
         "not enough memory for the 2000000 snapshots that -time 500 and -dump 0.001 ask for "
         "(10 atoms each)"},
        {{}, 1,
         "not enough memory for the 100 snapshots that -time 100 and -dump 4 ask for "
         "(1 atom each)"},
        {{"-time", "1.25", "-dump", "0.0109"}, 7,
         "not enough memory for the 500 snapshots that -time 1.25 and -dump 0.01 ask for "
         "(7 atoms each)"},
        {{"-time", "0.0015", "-dump", "2.5"}, 3,
         "not enough memory for the 0 snapshots that -time 0.001 and -dump 2.5 ask for "
         "(3 atoms each)"},
    };
    for (const auto& c : cases) {
        const RunSettings s = scan_options(c.args).settings;
        EXPECT_EQ(snapshot_memory_message(s, compute_nopt(s), c.nat), c.message);
    }
}

// The banner and help text must match the stored data files exactly, blanks and line ends
// included.
TEST(KevraText, BannerAndHelpByteForByte) {
    EXPECT_EQ(kevra_banner(), test::read_file(KEVRA_TEST_DATA "/banner.txt"));
    EXPECT_EQ(kevra_help(), test::read_file(KEVRA_TEST_DATA "/help.txt"));
}

// Each value is right-aligned in 12 columns and the method name fills 40. The defaults give 600,
// 100 ps, 4 ps and 100 opts.
TEST(KevraText, Summary) {
    EXPECT_EQ(kevra_summary(RunSettings{}, 100),
              "  temperature   :         600\n"
              "  time (ps)     :         100\n"
              "  dump (ps)     :           4\n"
              "  # opts        :         100\n"
              "  # QM refine   :NONE                                    \n");
    // Values print as whole numbers, truncated: 650.7 shows as 650, 1 step is 0 ps, 2500 steps is
    // 2 ps, and 4 × 1 / 2500 gives 0 opts.
    const RunSettings s = scan_options(Args{"-temp", "650.7", "-time", "0.0015", "-dump",
                                            "2.5", "-dft"})
                              .settings;
    EXPECT_EQ(kevra_summary(s, compute_nopt(s)),
              "  temperature   :         650\n"
              "  time (ps)     :           0\n"
              "  dump (ps)     :           2\n"
              "  # opts        :           0\n"
              "  # QM refine   :DFT (TM/quenna)                         \n");
    // Every method code 0..6 has a name padded to exactly 40 characters.
    for (int m = 0; m <= 6; ++m) {
        EXPECT_EQ(method_name(m).size(), 40u);
    }
}

// Each spelling of a method option: the method it sets, the spelling the
// scan records (for the messages) and the summary's name of the method.
// Several in one run: the last one tested decides, in argument order and
// within one argument in the scan's order.
TEST(ScanOptions, EveryMethodSpellingWithItsSummary) {
    // Each row gives the method code, the spelling recorded in method_option (empty when none) and
    // the unpadded summary name.
    const struct {
        Args args;
        int method;
        std::string_view option;
        std::string_view name;
    } cases[] = {
        {{}, 0, "", "NONE"},
        {{"-hf3cO"}, 1, "-hf3cO", "HF-3c (ORCA)"},
        {{"-hf-3cO"}, 1, "-hf-3cO", "HF-3c (ORCA)"},
        {{"-dftO"}, 2, "-dftO", "revPBE-D3/SV(P) (ORCA)"},
        {{"-dftb"}, 3, "-dftb", "DFTB3-D3 (dftb+/quenna)"},
        {{"-mopac"}, 4, "-mopac", "PM6-DH2 (MOPAC2012/quenna)"},
        {{"-hf3c"}, 5, "-hf3c", "HF-3c (TM/quenna)"},
        {{"-hf-3c"}, 5, "-hf-3c", "HF-3c (TM/quenna)"},
        {{"-dft"}, 6, "-dft", "DFT (TM/quenna)"},
        // later arguments overwrite earlier ones
        {{"-hf3cO", "-hf-3cO"}, 1, "-hf-3cO", "HF-3c (ORCA)"},
        {{"-hf-3cO", "-hf3cO"}, 1, "-hf3cO", "HF-3c (ORCA)"},
        {{"-hf-3c", "-dftO"}, 2, "-dftO", "revPBE-D3/SV(P) (ORCA)"},
        // within one argument the scan's order decides: "-hf-3cO " is tested
        // before "-hf3cO ", "-hf3c " before "-hf-3c " and "-dftb "
        {{"-hf3cO -hf-3cO"}, 1, "-hf3cO", "HF-3c (ORCA)"},
        {{"-hf-3c -hf3c"}, 5, "-hf-3c", "HF-3c (TM/quenna)"},
        {{"-dftb -hf3c"}, 3, "-dftb", "DFTB3-D3 (dftb+/quenna)"},
        {{"-mopac -dftO"}, 4, "-mopac", "PM6-DH2 (MOPAC2012/quenna)"},
        // a value option's argument is tested as its text
        {{"-ecut", "-hf-3cO"}, 1, "-hf-3cO", "HF-3c (ORCA)"},
        // no blank after it: no option
        {{"-hf-3cOx", "x-dftO"}, 2, "-dftO", "revPBE-D3/SV(P) (ORCA)"},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) {
            trace += "[" + a + "]";
        }
        SCOPED_TRACE(trace);
        const OptionScan scan = scan_options(c.args);
        EXPECT_EQ(c.method, scan.settings.method);
        EXPECT_EQ(c.option, scan.method_option);
        std::string name(c.name);
        // method_name pads with blanks to 40 characters, so the expected name is padded the same
        // way.
        name.resize(40, ' ');
        EXPECT_EQ(name, method_name(scan.settings.method));
        const std::string summary = kevra_summary(scan.settings, compute_nopt(scan.settings));
        // rfind takes the last QM refine line, which ends the summary, so the comparison covers
        // everything up to the final newline.
        EXPECT_EQ("  # QM refine   :" + name + "\n",
                  summary.substr(summary.rfind("  # QM refine   :")));
    }
}

// Each missing program is named with the options that need it; those needed
// by the same options together; the QM option as the user typed it.
TEST(MissingPrograms, NamedWithTheOptionsThatNeedThem) {
    // Every message ends with this tail. "is" and "needs" become "are" and "need" when several
    // programs or options are named.
    const std::string tail = " not on the search path (PATH). Nothing was changed";
    // present lists the programs the lookup reports as found. In these rows, -enan and the ORCA
    // spellings need rmsd, and the ORCA spellings also need orca. -mopac and -dft need rmsd,
    // quenna and brisko. -enan is named first whatever the argument order.
    const struct {
        Args args;
        std::vector<std::string> present;
        std::string message;
    } cases[] = {
        {{}, {}, ""},
        {{"-enan"}, {"rmsd"}, ""},
        {{"-enan"}, {}, "rmsd, which -enan needs, is" + tail},
        {{"-dftb"}, {"rmsd", "quenna", "brisko"}, ""},
        {{"-dftb"}, {"rmsd", "brisko"}, "quenna, which -dftb needs, is" + tail},
        {{"-mopac"}, {}, "rmsd, quenna and brisko, which -mopac needs, are" + tail},
        {{"-dft", "-enan"}, {"brisko"},
         "rmsd, which -enan and -dft need, and quenna, which -dft needs, are" + tail},
        {{"-hf3cO"}, {"rmsd", "quenna", "brisko"}, "orca, which -hf3cO needs, is" + tail},
        {{"-hf-3cO"}, {"rmsd", "quenna", "brisko"}, "orca, which -hf-3cO needs, is" + tail},
        {{"-hf-3cO"}, {}, "rmsd and orca, which -hf-3cO needs, are" + tail},
        {{"-enan", "-hf-3cO"}, {"orca"}, "rmsd, which -enan and -hf-3cO need, is" + tail},
        {{"-dftO", "-enan"}, {"orca"}, "rmsd, which -enan and -dftO need, is" + tail},
        {{"-hf3c"}, {"rmsd", "quenna"}, "brisko, which -hf3c needs, is" + tail},
        {{"-hf-3c"}, {"rmsd", "brisko"}, "quenna, which -hf-3c needs, is" + tail},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) {
            trace += "[" + a + "]";
        }
        SCOPED_TRACE(trace);
        // This stands in for the search-path lookup: a program counts as present only when its
        // name is listed.
        const auto found = [&](std::string_view name) {
            return std::find(c.present.begin(), c.present.end(), name) != c.present.end();
        };
        // An empty message means nothing is missing.
        EXPECT_EQ(c.message, missing_program_message(scan_options(c.args), found));
    }
}

// Only the methods whose jobs read .CHRG and .UHF (ORCA's) check them before
// the run; the refusal is the reader's error and "Nothing was changed".
TEST(QmUserFiles, CheckedForTheOrcaMethodsOnly) {
    test::ScratchDir dir;
    test::write_file(".CHRG", "abc\n");
    test::write_file(".UHF", "1.5\n");
    for (int method = 0; method <= 6; ++method) {
        RunSettings s;
        s.method = method;
        if (method != 1 && method != 2) {
            EXPECT_NO_THROW(check_qm_user_files(s)) << method;
            continue;
        }
        try {
            check_qm_user_files(s);
            ADD_FAILURE() << "no error for method " << method;
        } catch (const InputError& e) {
            EXPECT_STREQ(".CHRG, line 1: 'abc' is not an integer. Nothing was changed", e.what());
        }
    }
    // With .CHRG gone and .UHF made a directory, the failure to open .UHF is reported as a
    // FileError rather than a parse error.
    std::filesystem::remove(".CHRG");
    std::filesystem::remove(".UHF");
    std::filesystem::create_directory(".UHF");
    RunSettings orca;
    orca.method = 2;
    try {
        check_qm_user_files(orca);
        ADD_FAILURE() << "no error for .UHF, a directory";
    } catch (const FileError& e) {
        EXPECT_STREQ(".UHF: cannot open (a directory). Nothing was changed", e.what());
    }
}

}  // namespace
}  // namespace kevra
