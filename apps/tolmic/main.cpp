// tolmic: heavy-atom RMSD of two $coord files, computed by running rmsd.
#include <iostream>  // for cerr
#include <string>    // for string
#include <vector>    // for vector

#include "common/error.hpp"        // for run_main
#include "common/fpmode.hpp"       // for set_ftz_daz
#include "common/stdfds.hpp"       // for ensure_standard_descriptors
#include "common/stdoutput.hpp"    // for StandardOutput
#include "common/stopsignals.hpp"  // for install_stop_handlers
#include "compare/tolmic.hpp"      // for main_tolmic

int main(int argc, char** argv) {
    // Before anything opens a file: no file of the run may take the number
    // of a closed standard descriptor.
    if (const int status = kevra::ensure_standard_descriptors("tolmic"); status != 0) {
        return status;
    }
    kevra::set_ftz_daz();
    // A stop signal ends the rmsd run too and removes the scratch files.
    kevra::install_stop_handlers();
    kevra::StandardOutput out;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return kevra::run_main("tolmic", std::cerr, [&] {
        const int status = kevra::main_tolmic(args, out.stream());
        out.stream().flush();
        return status;
    });
}
