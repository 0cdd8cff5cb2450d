// Thread starts that fail on purpose: a ThreadStart for the thread team and
// the snapshot workers that starts threads as the program does until a given
// index and throws, as std::thread's constructor does when the system has no
// thread or no memory to give, from that index on.
#pragma once

#include <new>           // for bad_alloc
#include <system_error>  // for system_error, make_error_code, errc
#include <thread>        // for thread

#include "common/threadteam.hpp"  // for ThreadBody, start_thread

namespace kevra::test {

/// What a failing start throws.
enum class StartFailure {
    NoThread,  ///< std::system_error (EAGAIN), as when the system is out of threads
    NoMemory,  ///< std::bad_alloc, as when there is no memory for the thread's state
};

/// The first index that fails_from_index() refuses, and how.
inline int g_failFrom = 0;
inline StartFailure g_failure = StartFailure::NoThread;

/// A ThreadStart: start_thread for an index below g_failFrom, else throws as
/// g_failure says.
inline std::thread fails_from_index(ThreadBody body, void* context, int index) {
    if (index < g_failFrom) {
        return start_thread(body, context, index);
    }
    if (g_failure == StartFailure::NoMemory) {
        throw std::bad_alloc();
    }
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

/// Sets g_failFrom and g_failure for the lifetime of the object.
class FailingStarts {
public:
    FailingStarts(StartFailure failure, int from) {
        g_failure = failure;
        g_failFrom = from;
    }
    FailingStarts(const FailingStarts&) = delete;
    FailingStarts& operator=(const FailingStarts&) = delete;
    ~FailingStarts() { g_failFrom = 0; }
};

/// Both failures, for tables of cases.
inline constexpr StartFailure c_startFailures[] = {StartFailure::NoThread, StartFailure::NoMemory};

/// The failure's name in a trace.
inline const char* failure_name(StartFailure f) {
    return f == StartFailure::NoMemory ? "std::bad_alloc" : "std::system_error";
}

}  // namespace kevra::test
