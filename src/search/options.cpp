// Banner, option scan, help text and summary of kevra.
#include "search/options.hpp"

#include <array>    // for array
#include <cmath>    // for isfinite
#include <climits>  // for INT_MAX
#include <cstdint>  // for int64_t
#include <utility>  // for pair
#include <vector>   // for vector

#include "common/error.hpp"
#include "common/ftn_format.hpp"
#include "qm/methods.hpp"  // for c_qmMethods, qm_method, qm_option_tests
#include "qm/wro.hpp"      // for check_orca_user_files
#include "structio/scanner.hpp"

namespace kevra {

namespace {

// Each argument is cut or blank-padded to this width, so text beyond 80 characters is never seen
// by the option tests.
constexpr std::size_t c_argLength = 80;

/// The method options in the order the scan tests them.
constexpr std::array<QmOptionTest, c_qmOptionCount> c_methodOptionTests = qm_option_tests();

/// The end of every refusal made before the run touches anything.
constexpr std::string_view c_nothingChanged = ". Nothing was changed";

// Argument p (1-based) as the 80-character, blank-padded text.
std::string argument_text(std::span<const std::string> args, int p) {
    // A position past the last argument (or below 1) yields 80 blanks, which match no option test.
    std::string text;
    if (p >= 1 && static_cast<std::size_t>(p) <= args.size()) {
        text = args[p - 1].substr(0, c_argLength);
    }
    // The padding puts a blank after the last character. So "-enan" becomes "-enan " and matches
    // the test text, while "-dftb" never matches "-dft ".
    text.resize(c_argLength, ' ');
    return text;
}

bool contains(const std::string& text, std::string_view option) {
    // This is a substring test: any argument that contains the option text followed by a blank
    // matches, wherever it sits in the argument.
    return text.find(option) != std::string::npos;
}

// A step count (ps * 1000, formed when the option is met) truncated toward
// zero; refused when it leaves 32 bits.
int steps_of(double steps, std::string_view option) {
    // Every value in this open interval truncates into the int range. The negated comparison also
    // refuses NaN, for which both comparisons are false.
    if (!(steps > -2147483649.0 && steps < 2147483648.0)) {
        throw UsageError(std::string(option) + " " + fmt_g(steps / 1000.0, 12, 5) +
                         " ps: the number of 1-fs steps does not fit 32 bits");
    }
    // Truncation goes toward zero. Example: -dump 0.0005 gives 0.5 steps, which becomes 0 and is
    // then refused by the dump < 1 check.
    return static_cast<int>(steps);
}

// A count of 1-fs steps in ps, exactly: "500", "0.001", "2.5".
std::string ps_text(int steps) {
    // Whole picoseconds come from integer division and the remaining femtoseconds from the
    // remainder. Example: 2500 steps gives "2" and fs = 500.
    std::string text = std::to_string(steps / 1000);
    const int fs = steps % 1000;
    if (fs != 0) {
        // Adding 1000 keeps the leading zeros of the three-digit field: fs = 5 gives "1005", then
        // "005", so the text is "0.005". For fs = 500 the trailing zeros are then cut, giving
        // "2.5".
        std::string digits = std::to_string(1000 + fs).substr(1);
        digits.erase(digits.find_last_not_of('0') + 1);
        text += "." + digits;
    }
    return text;
}

}  // namespace

OptionScan scan_options(std::span<const std::string> args) {
    OptionScan result;
    RunSettings& s = result.settings;
    std::vector<double> values;
    // The step counts are checked once the scan is over, so that a "-h"
    // anywhere in the scanned positions still gives the help text.
    double time_steps = s.time;
    double dump_steps = s.dump;
    // The scan walks a fixed number of positions, not args.size(), and positions past the end read
    // as blanks. A later position overrides an option set earlier. Example: "-time 50" sets
    // time_steps = 50000 at position 1, and "50" at position 2 matches nothing.
    for (int p = 1; p <= c_scannedArguments; ++p) {
        std::string text = argument_text(args, p);
        // A value option moves the text on to the next argument and reads its
        // first number; the remaining tests of this position see that text.
        auto value = [&]() {
            text = argument_text(args, p + 1);
            readl(text, values, c_argLength);
            return values[0];
        };
        // The help returns before the post-scan checks, so even a bad -time given earlier still
        // yields the help text.
        if (contains(text, "-h ")) {
            result.outcome = ScanOutcome::Help;
            return result;
        }
        if (contains(text, "-enan ")) {
            s.enan = true;
        }
        if (contains(text, "-temp ")) {
            s.tmax = value();
        }
        if (contains(text, "-time ")) {
            time_steps = value() * 1000.0;
        }
        if (contains(text, "-dump ")) {
            dump_steps = value() * 1000.0;
        }
        if (contains(text, "-acc ")) {
            s.acc = value();
        }
        if (contains(text, "-ecut ")) {
            s.ecut = value();
        }
        // Every method test is tried. When one position contains several method texts, the last
        // match in the order of c_methodOptionTests wins.
        for (const QmOptionTest& m : c_methodOptionTests) {
            if (contains(text, std::string(m.text) + ' ')) {
                s.method = m.method;
                result.method_option = m.text;
            }
        }
    }

    s.time = steps_of(time_steps, "-time");
    s.dump = steps_of(dump_steps, "-dump");
    if (s.time < 0) {
        throw UsageError("-time: a negative run time cannot be run");
    }
    // Written negated so that a NaN temperature is refused as well.
    if (!(s.tmax >= 0.0)) {
        throw UsageError("-temp: a negative temperature cannot be run");
    }
    if (!(s.tmax < 2147483648.0)) {
        throw UsageError("-temp " + fmt_g(s.tmax, 12, 5) + " K does not fit 32 bits");
    }
    if (s.dump < 1) {
        throw UsageError("-dump: the snapshot interval must be at least 0.001 ps (1 step)");
    }
    // The product is formed in 64 bits because the four annealing runs of s.time steps each bound
    // the snapshot count. compute_nopt then forms 4 * time in int, relying on this check.
    if (4 * static_cast<std::int64_t>(s.time) > INT_MAX) {
        throw UsageError("-time: 4 runs of " + std::to_string(s.time) +
                         " steps do not fit a 32-bit snapshot count");
    }
    return result;
}

// rmsd is needed by -enan or by any method with a QM interface. The method's own programs are
// needed by its option. Consecutive missing programs with the same option text share one clause.
// Example: only rmsd missing under -enan gives "rmsd, which -enan needs, is not on the search path
// (PATH). Nothing was changed".
std::string missing_program_message(const OptionScan& scan, const ProgramLookup& found) {
    const RunSettings& s = scan.settings;
    struct Need {
        std::string_view program;
        std::string options;  // "-enan", "-dftb" or "-enan and -dftb"
    };
    std::vector<Need> needs;
    const QmMethod& method = qm_method(s.method);
    const bool qm = method.interface != QmInterface::None;
    const std::string option(scan.method_option);
    if (s.enan || qm) {
        needs.push_back({"rmsd", s.enan && qm ? "-enan and " + option
                                 : s.enan     ? std::string("-enan")
                                              : option});
    }
    for (const std::string_view program : method.programs) {
        if (!program.empty()) {
            needs.push_back({program, option});
        }
    }
    // The missing ones, those needed by the same options named together.
    std::vector<std::pair<std::vector<std::string_view>, std::string>> groups;
    int missing = 0;
    for (const Need& n : needs) {
        if (found(n.program)) {
            continue;
        }
        ++missing;
        // Only adjacent entries are merged. rmsd comes first, so it joins the method's programs
        // when the method option alone needs it.
        if (groups.empty() || groups.back().second != n.options) {
            groups.push_back({{}, n.options});
        }
        groups.back().first.push_back(n.program);
    }
    if (missing == 0) {
        return "";
    }
    auto and_list = [](const std::vector<std::string_view>& names) {
        std::string text;
        for (std::size_t k = 0; k < names.size(); ++k) {
            // Gives "a", "a and b" or "a, b and c".
            text += k == 0 ? "" : k + 1 == names.size() ? " and " : ", ";
            text += names[k];
        }
        return text;
    };
    std::string text;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto& [names, options] = groups[g];
        text += g == 0 ? "" : g + 1 == groups.size() ? ", and " : ", ";
        // Options joined by " and " take the plural verb "need".
        const bool plural_options = options.find(" and ") != std::string::npos;
        text += and_list(names) + ", which " + options + (plural_options ? " need" : " needs");
    }
    text += missing > 1 ? ", are" : ", is";
    return text + " not on the search path (PATH)" + std::string(c_nothingChanged);
}

void check_qm_user_files(const RunSettings& s) {
    if (qm_method(s.method).interface != QmInterface::Orca) {
        return;
    }
    // The exception is rethrown as the same type with the suffix added, so callers still see an
    // InputError or FileError.
    try {
        check_orca_user_files();
    } catch (const InputError& e) {
        throw InputError(e.what() + std::string(c_nothingChanged));
    } catch (const FileError& e) {
        throw FileError(e.what() + std::string(c_nothingChanged));
    }
}

// Integer division. Example: time 100000 steps with dump 4000 gives 400000 / 4000 = 100 snapshots.
// dump >= 1 is guaranteed by the scan.
int compute_nopt(const RunSettings& s) { return (4 * s.time) / s.dump; }

std::string snapshot_memory_message(const RunSettings& s, int nopt, int nat) {
    return "not enough memory for the " + std::to_string(nopt) + " snapshots that -time " +
           ps_text(s.time) + " and -dump " + ps_text(s.dump) + " ask for (" + std::to_string(nat) +
           (nat == 1 ? " atom each)" : " atoms each)");
}

std::string method_name(int method) {
    std::string name(qm_method(method).name);
    // resize pads shorter names with blanks and cuts longer ones to exactly 40 characters.
    name.resize(40, ' ');
    return name;
}

std::string kevra_banner() {
    static constexpr std::array<std::string_view, 8> lines{
        " ______________________________________",
        "|                                      |",
        "|              K E V R A               |",
        "|   ZELTA based conformational search  |",
        "|   =================================  |",
        "|            version 1.0.0             |",
        "|       type kevra -h for options      |",
        "|______________________________________|",
    };
    // "(7X,A)" indents each frame line by seven blanks, and the frame sits between two empty
    // lines.
    const FtnFormat line("(7X,A)");
    std::string out = std::string(c_emptyLine);
    for (std::string_view text : lines) {
        out += line({text});
    }
    out += std::string(c_emptyLine);
    return out;
}

std::string kevra_help() {
    static constexpr std::array<std::string_view, 43> lines{
        "call: kevra [-options]",
        "Requires a valid ZELTA file <solvent>.",
        "Options:",
        "-h          : show this help",
        "-temp <real>: highest MD temperature in K (def.:600)",
        "              during the annealing procedure started",
        "              at 300 K.",
        "-time <real>: MD run time in ps (def.:100)",
        "-dump <int> : structure dump intervall in ps (def.:4)",
        "-acc  <real>: zelta opt. accuracy level (def.: 1)",
        "            : 0.1 means tighter thresholds",
        "-ecut <real>: all structures with QM SP relative",
        "              energies < this value are QM optimized",
        "              (in kcal, def.: 10)",
        "-enan       : include enantiomers (def.: discard)",
        "",
        "-dftb       : refine by <brisko -dftb>",
        "-mopac      : refine by <brisko -mopac>",
        "-hf3c       : refine by <brisko -hf3c> (TM)",
        "-dft        : refine by <brisko -ri> (TM)",
        "-hf3cO      : refine by ORCA (HF-3c)",
        "-dftO       : refine by ORCA (revPBE-D3/SV(P))",
        "",
        "Note:the codes brisko, quenna, ORCA, MOPAC2012 must",
        "be available (and <~/.setup_mopac12> for MOPAC)",
        "in order to automatically refine the ZELTA ensemble.",
        "For TM refinments the control etc inputs must exist.",
        "The <rmsd> tool for structure comparisons must be   ",
        "available as well.",
        "",
        "",
        "HOWTO: try kevra first with the defaults. If larger ",
        "barriers are expected or only a few conformers are ",
        "found increase the temperature to 800-1000 K (longer",
        "MD run times could also help). However, low-lying",
        "conformers can be absent in such runs. The number of",
        "necessary QM runs can be reduced by increasing the  ",
        "dump step time. If the ensemble from the test run",
        "looks reasonable, try to refine at a QM level which",
        "often reduces the number of conformers considerably.",
        "Try the cheap methods first (i.e. in order -mopac",
        "-dftb, -hf3c, -dft).",
        "Good luck and have fun!",
    };
    std::string out;
    for (std::string_view text : lines) {
        // Empty entries become the plain empty line instead of passing an empty text to
        // list_write.
        out += text.empty() ? std::string(c_emptyLine) : list_write({text});
    }
    return out;
}

std::string kevra_summary(const RunSettings& s, int nopt) {
    const std::string name = method_name(s.method);
    std::string out;
    // The temperature is truncated to an int. Time and dump are shown in whole picoseconds by
    // integer division, so a 2.5 ps dump shows as 2.
    out += list_write({" temperature   :", static_cast<int>(s.tmax)});
    out += list_write({" time (ps)     :", s.time / 1000});
    out += list_write({" dump (ps)     :", s.dump / 1000});
    out += list_write({" # opts        :", nopt});
    out += list_write({" # QM refine   :", name});
    return out;
}

}  // namespace kevra
