// The signals that stop a program, as a list for the tests: the programs'
// own definition (stop_signal_set).
#pragma once

#include <signal.h>  // for sigismember, SIGRTMAX

#include <vector>  // for vector

#include "common/stopsignals.hpp"  // for stop_signal_set

namespace kevra::test {

/// The stop signals in increasing order, the real-time ones (run-time
/// values) included.
inline std::vector<int> stop_signal_list() {
    const sigset_t set = stop_signal_set();
    std::vector<int> sigs;
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
        if (sigismember(&set, sig) == 1) {
            sigs.push_back(sig);
        }
    }
    return sigs;
}

/// Whether `sig` is a stop signal.
inline bool is_listed_stop_signal(int sig) {
    const sigset_t set = stop_signal_set();
    return sigismember(&set, sig) == 1;
}

}  // namespace kevra::test
