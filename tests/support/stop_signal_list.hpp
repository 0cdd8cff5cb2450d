// The signals that the tests expect to stop a program, written out here
// apart from the programs' own definition so that a test can catch a fault in
// that definition.
#pragma once

#include <signal.h>  // for SIGINT, ..., SIGRTMIN, SIGRTMAX

#include <algorithm>  // for find
#include <vector>     // for vector

namespace kevra::test {

/// Every signal whose default action ends a process, except SIGPROF,
/// SIGVTALRM and SIGTRAP (profilers and debuggers), SIGSEGV, SIGBUS, SIGFPE,
/// SIGILL, SIGSYS and SIGABRT (raised by a fault inside the process), SIGPIPE
/// and SIGXFSZ (ignored by the programs) and SIGKILL and SIGSTOP; the
/// real-time ones from SIGRTMIN to SIGRTMAX, which are run-time values.
inline std::vector<int> stop_signal_list() {
    std::vector<int> sigs{SIGINT,  SIGTERM, SIGHUP, SIGQUIT,   SIGUSR1, SIGUSR2,
                          SIGALRM, SIGXCPU, SIGPWR, SIGSTKFLT, SIGPOLL};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        sigs.push_back(sig);
    }
    return sigs;
}

/// Whether `sig` is in stop_signal_list().
inline bool is_listed_stop_signal(int sig) {
    const std::vector<int> sigs = stop_signal_list();
    return std::find(sigs.begin(), sigs.end(), sig) != sigs.end();
}

}  // namespace kevra::test
