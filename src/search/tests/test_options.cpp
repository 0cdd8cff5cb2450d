// Option scan, banner, help text and summary of kevra.
#include "search/options.hpp"

#include <algorithm>  // for find
#include <string>  // for string
#include <vector>  // for vector

#include "common/error.hpp"
#include "testasserts.hpp"

namespace kevra {
namespace {

using Args = std::vector<std::string>;

struct ScanCase {
    Args args;
    double tmax;
    int time, dump;
    double acc, ecut;
    int method;
    bool enan;
};

TEST(ScanOptions, SettingsTable) {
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
    for (const ScanCase& c : cases) {
        std::string name;
        for (const std::string& a : c.args) {
            name += "[" + a + "]";
        }
        SCOPED_TRACE(name);
        const OptionScan scan = scan_options(c.args);
        EXPECT_EQ(scan.outcome, ScanOutcome::Run);
        EXPECT_EQ(scan.settings.tmax, c.tmax);
        EXPECT_EQ(scan.settings.time, c.time);
        EXPECT_EQ(scan.settings.dump, c.dump);
        EXPECT_EQ(scan.settings.acc, c.acc);
        EXPECT_EQ(scan.settings.ecut, c.ecut);
        EXPECT_EQ(scan.settings.method, c.method);
        EXPECT_EQ(scan.settings.enan, c.enan);
        EXPECT_EQ(scan.settings.tboltz, 298.1499938964844);
    }
}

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

TEST(ScanOptions, HelpAnywhereInTheFirstTwenty) {
    for (const Args& args : {Args{"-h"}, Args{"-temp", "800", "-dftb", "-h"},
                             Args{"-dump", "0", "-h"}, Args{"-time", "3E6", "-h"},
                             Args{"x -h"}}) {
        EXPECT_EQ(scan_options(args).outcome, ScanOutcome::Help);
    }
    Args late(20, "x");
    late.push_back("-h");
    EXPECT_EQ(scan_options(late).outcome, ScanOutcome::Run);
    EXPECT_EQ(scan_options(Args{"-hf3c"}).outcome, ScanOutcome::Run);
}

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
        EXPECT_THROW(scan_options(args), UsageError) << args[0];
    }
    // Zero values that the run can still carry out are accepted.
    EXPECT_EQ(scan_options(Args{"-time", "0"}).settings.time, 0);
    EXPECT_EQ(scan_options(Args{"-dump", "0.001"}).settings.dump, 1);
    EXPECT_EQ(scan_options(Args{"-time", "536870"}).settings.time, 536870000);
}

TEST(ScanOptions, Nopt) {
    EXPECT_EQ(compute_nopt(scan_options(Args{}).settings), 100);
    EXPECT_EQ(compute_nopt(scan_options(Args{"-time", "50", "-dump", "2.5"}).settings), 80);
    EXPECT_EQ(compute_nopt(scan_options(Args{"-time", "1", "-dump", "0.3"}).settings), 13);
}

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

TEST(KevraText, BannerAndHelpByteForByte) {
    EXPECT_EQ(kevra_banner(), test::read_file(KEVRA_TEST_DATA "/banner.txt"));
    EXPECT_EQ(kevra_help(), test::read_file(KEVRA_TEST_DATA "/help.txt"));
}

TEST(KevraText, Summary) {
    EXPECT_EQ(kevra_summary(RunSettings{}, 100),
              "  temperature   :         600\n"
              "  time (ps)     :         100\n"
              "  dump (ps)     :           4\n"
              "  # opts        :         100\n"
              "  # QM refine   :NONE                                    \n");
    const RunSettings s = scan_options(Args{"-temp", "650.7", "-time", "0.0015", "-dump",
                                            "2.5", "-dft"})
                              .settings;
    EXPECT_EQ(kevra_summary(s, compute_nopt(s)),
              "  temperature   :         650\n"
              "  time (ps)     :           0\n"
              "  dump (ps)     :           2\n"
              "  # opts        :           0\n"
              "  # QM refine   :DFT (TM/quenna)                         \n");
    for (int m = 0; m <= 6; ++m) {
        EXPECT_EQ(method_name(m).size(), 40u);
    }
}

// Each missing program is named with the options that need it; those needed
// by the same options together.
TEST(MissingPrograms, NamedWithTheOptionsThatNeedThem) {
    const std::string tail = " not on the search path (PATH). Nothing was changed";
    const struct {
        int method;
        bool enan;
        std::vector<std::string> present;
        std::string message;
    } cases[] = {
        {0, false, {}, ""},
        {0, true, {"rmsd"}, ""},
        {0, true, {}, "rmsd, which -enan needs, is" + tail},
        {3, false, {"rmsd", "quenna", "brisko"}, ""},
        {3, false, {"rmsd", "brisko"}, "quenna, which -dftb needs, is" + tail},
        {4, false, {}, "rmsd, quenna and brisko, which -mopac needs, are" + tail},
        {6, true, {"brisko"}, "rmsd, which -enan and -dft need, and quenna, which -dft needs, are" + tail},
        {1, false, {"rmsd", "quenna", "brisko"}, "orca, which -hf3cO needs, is" + tail},
        {2, true, {"orca"}, "rmsd, which -enan and -dftO need, is" + tail},
        {5, false, {"rmsd", "quenna"}, "brisko, which -hf3c needs, is" + tail},
    };
    for (const auto& c : cases) {
        RunSettings s;
        s.method = c.method;
        s.enan = c.enan;
        const auto found = [&](std::string_view name) {
            return std::find(c.present.begin(), c.present.end(), name) != c.present.end();
        };
        EXPECT_EQ(c.message, missing_program_message(s, found)) << c.method << " " << c.enan;
    }
}

}  // namespace
}  // namespace kevra
