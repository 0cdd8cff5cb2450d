// The command line of kevra: the banner, the option scan, the help text and
// the summary of the run settings.
#pragma once

#include <functional>   // for function
#include <span>         // for span
#include <string>       // for string
#include <string_view>  // for string_view

#include "search/settings.hpp"

namespace kevra {

/// What the option scan asks the program to do next.
enum class ScanOutcome {
    Run,   ///< go on with the run settings
    Help,  ///< print the help text and stop (status 0)
};

/// The result of the option scan.
struct OptionScan {
    RunSettings settings;
    ScanOutcome outcome = ScanOutcome::Run;
    /// The method option that set settings.method, spelled as the user typed
    /// it ("-hf-3cO" or "-hf3cO"); empty for method 0.  It points into the
    /// table of methods (qm/methods.hpp).
    std::string_view method_option;
};

/// An empty output line (a free-format write of no items).
inline constexpr std::string_view c_emptyLine = "\n";

/// Number of argument positions the scan examines.
inline constexpr int c_scannedArguments = 20;

/// Option scan over the program's arguments (without the program name).
/// Each of the first 20 arguments, cut or blank-padded to 80 characters, is
/// searched as a plain substring for every option text followed by a blank
/// ("-h ", "-enan ", "-temp ", "-time ", "-dump ", "-acc ", "-ecut ",
/// "-hf-3cO ", "-hf3cO ", "-hf3c ", "-hf-3c ", "-dft ", "-dftO ", "-dftb ",
/// "-mopac "), in this order; each match takes effect at once and later
/// matches overwrite earlier ones (the method option that set the method is
/// kept in OptionScan::method_option).  A value option takes the first number
/// (readl) of the next argument, 0 when there is none, and the remaining tests
/// of the position are made on that argument's text.  "-h " ends the scan with
/// ScanOutcome::Help.  -time and -dump are given in ps and become counts of
/// 1-fs steps (value * 1000, truncated toward zero).
///
/// Refused with UsageError (status 2): a negative -time or -temp, a -dump
/// that gives fewer than 1 step, and a count that does not fit 32 bits
/// (the steps of -time or -dump, 4 * time, the temperature's integer part).
OptionScan scan_options(std::span<const std::string> args);

/// Structure capacity of the search, (4 * time) / dump; the settings must have
/// passed scan_options (dump >= 1, 4 * time within 32 bits).
int compute_nopt(const RunSettings& s);

/// The message for a structure set that memory cannot hold: "not enough
/// memory for the 2000000 snapshots that -time 500 and -dump 0.001 ask for
/// (10 atoms each)" -- the capacity `nopt`, the run time and the snapshot
/// interval in ps exactly as their step counts give them, the atom count.
std::string snapshot_memory_message(const RunSettings& s, int nopt, int nat);

/// Whether a program can be started (kevra: on_search_path).
using ProgramLookup = std::function<bool(std::string_view name)>;

/// The external programs a run of `scan` will start, each with the options
/// that need it -- rmsd for -enan and every QM option; the programs of the
/// QM method (qm/methods.hpp): orca for -hf3cO and -dftO, quenna and brisko
/// for the others -- looked up with `found`.  When one is missing, the
/// message that refuses the run, naming each missing program and the options
/// that need it, the QM option as the user typed it: "quenna, which -dftb
/// needs, is not on the search path (PATH). Nothing was changed"; otherwise "".
std::string missing_program_message(const OptionScan& scan, const ProgramLookup& found);

/// The user files that the jobs of the run's QM method will read -- ".CHRG"
/// and ".UHF" for the ORCA methods (-hf3cO, -dftO), read_optional_int --
/// read now as each job reads them, before anything is touched.  A malformed
/// or unreadable one refuses the run: the reader's InputError or FileError,
/// its message followed by ". Nothing was changed" (".CHRG, line 1: 'abc' is
/// not an integer. Nothing was changed").  Other methods read no such file.
void check_qm_user_files(const RunSettings& s);

/// Name of a QM method (index 0 to 6) as the summary shows it (the table of
/// qm/methods.hpp): 40 characters, blank-padded.
std::string method_name(int method);

/// The banner: an empty line, eight framed lines, an empty line.
std::string kevra_banner();

/// The 43 lines of the help text.
std::string kevra_help();

/// The five summary lines of the run settings: temperature (K, integer part),
/// time and dump (ps, integer division of the step counts), the structure
/// capacity and the QM method.
std::string kevra_summary(const RunSettings& s, int nopt);

}  // namespace kevra
