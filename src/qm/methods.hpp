// The QM refinement methods of kevra in one table: for each method index the
// options that select it, its name in the summary, the programs it runs and
// the command texts of its single points and optimisations.
#pragma once

#include <array>        // for array
#include <cstddef>      // for size_t
#include <string_view>  // for string_view

#include "structio/worknames.hpp"  // for c_orcaInput, c_qmOutput, names_work_file

namespace kevra {

/// How a method hands a structure to its programs and reads the results.
enum class QmInterface {
    None,          ///< method 0: no refinement
    Orca,          ///< an ORCA job written by wro (input "inp", geometry ORCA.XYZ, .CHRG and
                   ///< .UHF read for it); energy from kevra_qm.out or inp.engrad
    QuennaBrisko,  ///< the structure in coord; quenna for a single point, brisko for an
                   ///< optimisation (coord rewritten); energy in .QUENNA
};

/// One spelling of a method option, as the user types it and the help shows it.
struct QmOption {
    std::string_view text;  ///< "-hf3cO"; the scan looks for it followed by a blank
    int scan_place;         ///< place of its test among the method options of the scan, 0..7
};

/// One QM refinement method.
struct QmMethod {
    std::array<QmOption, 2> options;  ///< its spellings, the help's first; unused: empty text
    std::string_view name;            ///< name in the summary line " # QM refine   :"
    QmInterface interface;            ///< ORCA's job or coord for quenna and brisko
    std::array<std::string_view, 2> programs;  ///< the programs it runs; unused: empty
    const char* single_point;  ///< the shell command of a single point (blanks are part of it)
    const char* optimisation;  ///< the shell command of an optimisation
};

/// The ORCA command of both jobs (methods 1 and 2): it runs the input
/// c_orcaInput and sends its standard output to c_qmOutput.
inline constexpr const char* c_orcaCommand = "orca inp > kevra_qm.out";

/// The methods by their index 0..6 (0: no refinement).  Each command sends
/// the program's standard output to kevra_qm.out.
inline constexpr std::array<QmMethod, 7> c_qmMethods{{
    // 0: no refinement
    {{{{"", -1}, {"", -1}}}, "NONE", QmInterface::None, {"", ""}, nullptr, nullptr},
    // 1: HF-3c with ORCA
    {{{{"-hf3cO", 1}, {"-hf-3cO", 0}}},
     "HF-3c (ORCA)",
     QmInterface::Orca,
     {"orca", ""},
     c_orcaCommand,
     c_orcaCommand},
    // 2: revPBE-D3/SV(P) with ORCA
    {{{{"-dftO", 5}, {"", -1}}},
     "revPBE-D3/SV(P) (ORCA)",
     QmInterface::Orca,
     {"orca", ""},
     c_orcaCommand,
     c_orcaCommand},
    // 3: DFTB3-D3 through DFTB+
    {{{{"-dftb", 6}, {"", -1}}},
     "DFTB3-D3 (dftb+/quenna)",
     QmInterface::QuennaBrisko,
     {"quenna", "brisko"},
     "quenna -dftb  > kevra_qm.out",
     "brisko -dftb  > kevra_qm.out"},
    // 4: PM6-DH2 through MOPAC2012
    {{{{"-mopac", 7}, {"", -1}}},
     "PM6-DH2 (MOPAC2012/quenna)",
     QmInterface::QuennaBrisko,
     {"quenna", "brisko"},
     "quenna -mopac > kevra_qm.out",
     "brisko -mopac > kevra_qm.out"},
    // 5: HF-3c through TURBOMOLE
    {{{{"-hf3c", 2}, {"-hf-3c", 3}}},
     "HF-3c (TM/quenna)",
     QmInterface::QuennaBrisko,
     {"quenna", "brisko"},
     "quenna -hf3c  > kevra_qm.out",
     "brisko -hf3c  > kevra_qm.out"},
    // 6: DFT through TURBOMOLE
    {{{{"-dft", 4}, {"", -1}}},
     "DFT (TM/quenna)",
     QmInterface::QuennaBrisko,
     {"quenna", "brisko"},
     "quenna -tm    > kevra_qm.out",
     "brisko -ri    > kevra_qm.out"},
}};

/// Number of method option spellings, and so of the scan's method tests.
inline constexpr std::size_t c_qmOptionCount = 8;

/// A method option as the option scan tests it.
struct QmOptionTest {
    std::string_view text;  ///< the spelling, without the blank that must follow it
    int method;             ///< the method index it sets
};

/// The method options in the order the option scan tests them: "-hf-3cO",
/// "-hf3cO", "-hf3c", "-hf-3c", "-dft", "-dftO", "-dftb", "-mopac".  The
/// order decides between several options in one argument ("-dftb -hf3c"
/// gives -dftb) and which spelling is recorded.
constexpr std::array<QmOptionTest, c_qmOptionCount> qm_option_tests() {
    std::array<QmOptionTest, c_qmOptionCount> tests{};
    for (std::size_t m = 0; m < c_qmMethods.size(); ++m) {
        for (const QmOption& o : c_qmMethods[m].options) {
            if (!o.text.empty()) {
                tests.at(static_cast<std::size_t>(o.scan_place)) = {o.text, static_cast<int>(m)};
            }
        }
    }
    return tests;
}

/// The method `method` (0..6); another index throws std::invalid_argument.
const QmMethod& qm_method(int method);

namespace detail {

/// True when the standard output of the fixed command text `command` goes to
/// `file`: the text after its last '>', leading blanks skipped, is `file`.
constexpr bool redirects_to(std::string_view command, std::string_view file) {
    const std::size_t gt = command.rfind('>');
    if (gt == std::string_view::npos) {
        return false;
    }
    const std::size_t start = command.find_first_not_of(' ', gt + 1);
    return start != std::string_view::npos && command.substr(start) == file;
}

/// The first word of a command text: the program the shell starts.
constexpr std::string_view first_word(std::string_view command) {
    return command.substr(0, command.find(' '));
}

/// Checks of the table, made by the compiler: every spelling has a place of
/// its own in the scan and every place is taken; every command starts the
/// program the method names and sends its output to the file that is read
/// back, and ORCA's command runs the input that wro writes; method 0 runs
/// nothing; a name fits the summary's 40 characters.
constexpr bool qm_methods_consistent() {
    std::array<int, c_qmOptionCount> taken{};
    std::size_t spellings = 0;
    for (std::size_t m = 0; m < c_qmMethods.size(); ++m) {
        const QmMethod& q = c_qmMethods[m];
        for (const QmOption& o : q.options) {
            if (o.text.empty()) {
                continue;
            }
            if (o.scan_place < 0 || o.scan_place >= static_cast<int>(c_qmOptionCount) ||
                o.text.front() != '-' || o.text.find(' ') != std::string_view::npos) {
                return false;
            }
            ++taken.at(static_cast<std::size_t>(o.scan_place));
            ++spellings;
        }
        if ((m == 0) != (q.interface == QmInterface::None) ||
            q.options[0].text.empty() != (m == 0)) {
            return false;
        }
        if (q.interface == QmInterface::None) {
            if (q.single_point != nullptr || q.optimisation != nullptr) {
                return false;
            }
            continue;
        }
        if (!redirects_to(q.single_point, c_qmOutput) ||
            !redirects_to(q.optimisation, c_qmOutput)) {
            return false;
        }
        if (q.interface == QmInterface::Orca &&
            !(q.single_point == c_orcaCommand && q.optimisation == c_orcaCommand)) {
            return false;
        }
        // The programs named are those the commands start: the single point
        // runs the first, the optimisation the second where there is one.
        const std::string_view opt_program = q.programs[1].empty() ? q.programs[0] : q.programs[1];
        if (q.programs[0].empty() || first_word(q.single_point) != q.programs[0] ||
            first_word(q.optimisation) != opt_program || q.name.size() > 40) {
            return false;
        }
    }
    for (const int t : taken) {
        if (t != 1) {
            return false;
        }
    }
    return spellings == c_qmOptionCount;
}

static_assert(qm_methods_consistent());
static_assert(names_work_file(c_orcaCommand, c_orcaInput) &&
              redirects_to(c_orcaCommand, c_qmOutput));

}  // namespace detail

}  // namespace kevra
