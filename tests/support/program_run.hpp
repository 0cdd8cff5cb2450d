// Helpers of the end-to-end tests: run a program through the shell with its
// output captured, and list the files of the working directory.
#pragma once

#include <sys/wait.h>  // for WEXITSTATUS

#include <cstdlib>     // for system
#include <filesystem>  // for directory_iterator, remove
#include <set>         // for set
#include <string>      // for string

#include "testasserts.hpp"  // for ScratchDir, read_file

namespace kevra::test {

/// Exit status and captured output of one program run.
struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

/// Runs `command` through the shell in the current directory.  Its standard
/// output and error go to files beside the scratch directory, so the run sees
/// only what it makes itself.
inline ProgramRun run_captured(const ScratchDir& dir, const std::string& command) {
    const std::string out_file = dir.path().string() + ".stdout";
    const std::string err_file = dir.path().string() + ".stderr";
    const std::string cmd = command + " >'" + out_file + "' 2>'" + err_file + "'";
    ProgramRun run;
    run.status = WEXITSTATUS(std::system(cmd.c_str()));
    run.out = read_file(out_file);
    run.err = read_file(err_file);
    std::filesystem::remove(out_file);
    std::filesystem::remove(err_file);
    return run;
}

/// Names of the files in the current directory.
inline std::set<std::string> files_here() {
    std::set<std::string> names;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(".")) {
        names.insert(e.path().filename().string());
    }
    return names;
}

}  // namespace kevra::test
