// kevra: ZELTA-based conformer search of the molecule in ./solvent.
#include <iostream>  // for cerr
#include <string>    // for string
#include <vector>    // for vector

#include "common/error.hpp"
#include "common/fpmode.hpp"
#include "common/stdfds.hpp"
#include "common/stdoutput.hpp"
#include "common/stopsignals.hpp"
#include "search/coordsave.hpp"
#include "search/kevra.hpp"
#include "search/runstage.hpp"

int main(int argc, char** argv) {
    // Before anything opens a file: no file of the run may take the number
    // of a closed standard descriptor.
    if (const int status = kevra::ensure_standard_descriptors("kevra"); status != 0) {
        return status;
    }
    kevra::set_ftz_daz();
    // Before any other thread exists: a stop signal (a signal whose default
    // action would end kevra, from Ctrl-C to a batch system's early warning;
    // not those of a fault of kevra itself, nor those of profilers and
    // debuggers) stops the running external program, puts coord back and
    // ends kevra by the signal.
    kevra::install_stop_handlers();
    // A failed write of the report (a reader that quit, a full disk, a
    // file-size limit) ends the run like any other output error, coord put
    // back.
    kevra::StandardOutput out;
    const std::vector<std::string> args(argv + 1, argv + argc);
    int status = kevra::run_main("kevra", std::cerr,
                                 [&] { return kevra::run_kevra(args, out.stream(), std::cerr); });
    // What the structure files of a run that an error ended hold: said
    // after the error.
    if (const std::string files = status != 0 ? kevra::structure_files_note() : std::string();
        !files.empty()) {
        kevra::StandardOutput::end_report_line(std::cerr);
        std::cerr << "kevra: " << files << '\n';
    }
    // A coord that the way out of an error could not put back is said after
    // that error.
    if (const std::string left = kevra::unreported_restore_failure(); !left.empty()) {
        kevra::StandardOutput::end_report_line(std::cerr);
        std::cerr << "kevra: " << left << '\n';
        status = static_cast<int>(kevra::ExitStatus::BadInput);
    }
    return status;
}
