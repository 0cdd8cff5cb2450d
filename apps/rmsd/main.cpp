// rmsd: all-atom best-fit RMSD of two structure files ($coord or XYZ).
#include <iostream>  // for cout, cerr
#include <string>    // for string
#include <vector>    // for vector

#include "common/error.hpp"       // for run_main
#include "common/fpmode.hpp"      // for set_ftz_daz
#include "compare/main_rmsd.hpp"  // for main_rmsd

int main(int argc, char** argv) {
    kevra::set_ftz_daz();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = kevra::run_main("rmsd", std::cerr, [&] { return kevra::main_rmsd(args, std::cout); });
    std::cout.flush();
    return status;
}
