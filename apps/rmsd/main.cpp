// rmsd: all-atom best-fit RMSD of two structure files ($coord or XYZ).
#include <iostream>  // for cerr
#include <string>    // for string
#include <vector>    // for vector

#include "common/error.hpp"       // for run_main
#include "common/fpmode.hpp"      // for set_ftz_daz
#include "common/stdfds.hpp"      // for ensure_standard_descriptors
#include "common/stdoutput.hpp"   // for StandardOutput
#include "compare/main_rmsd.hpp"  // for main_rmsd

int main(int argc, char** argv) {
    // Before anything opens a file: no file of the run may take the number
    // of a closed standard descriptor.
    if (const int status = kevra::ensure_standard_descriptors("rmsd"); status != 0) {
        return status;
    }
    kevra::set_ftz_daz();
    kevra::StandardOutput out;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return kevra::run_main("rmsd", std::cerr, [&] {
        const int status = kevra::main_rmsd(args, out.stream());
        out.stream().flush();
        return status;
    });
}
