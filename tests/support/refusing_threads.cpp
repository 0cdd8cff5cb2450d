// A shared library for the end-to-end tests only, loaded into a program with
// LD_PRELOAD: the system refuses threads from a given start on, as it does
// when a user's process limit or the memory is used up, and the program may
// run on as many processors as the test says.  Read from its environment
// (the program itself never reads these):
//   REFUSING_THREADS_FROM  n >= 1: pthread_create fails with EAGAIN from its
//                          n-th call on (counted from 1); unset: never
//   REFUSING_THREADS_LOG   a file to which each refused call appends its
//                          number and a newline, so a test can tell that the
//                          refusal was reached
//   REFUSING_THREADS_CPUS  n >= 1: sched_getaffinity reports processors
//                          0 .. n-1, whatever the machine has
#include <dlfcn.h>    // for dlsym, RTLD_NEXT
#include <errno.h>    // for EAGAIN
#include <fcntl.h>    // for open, O_WRONLY, O_CREAT, O_APPEND
#include <pthread.h>  // for pthread_create, pthread_t, pthread_attr_t
#include <sched.h>    // for cpu_set_t, CPU_ZERO_S, CPU_SET_S
#include <unistd.h>   // for write, close

#include <atomic>   // for atomic
#include <cstdlib>  // for getenv, strtol
#include <string>   // for to_string

namespace {

/// The whole number of environment variable `name`, 0 when unset or not one.
long env_number(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    return *end == '\0' && v > 0 ? v : 0;
}

void log_refusal(long call) {
    const char* log = std::getenv("REFUSING_THREADS_LOG");
    if (log == nullptr || *log == '\0') {
        return;
    }
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) {
        return;
    }
    const std::string line = std::to_string(call) + "\n";
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

std::atomic<long> g_calls{0};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*start)(void*), void* arg) {
    const long call = ++g_calls;
    const long from = env_number("REFUSING_THREADS_FROM");
    if (from > 0 && call >= from) {
        log_refusal(call);
        return EAGAIN;
    }
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    const auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    return real == nullptr ? EAGAIN : real(thread, attr, start, arg);
}

extern "C" int sched_getaffinity(pid_t pid, size_t size, cpu_set_t* set) {
    const long cpus = env_number("REFUSING_THREADS_CPUS");
    if (cpus > 0 && static_cast<size_t>(cpus) <= 8 * size) {
        CPU_ZERO_S(size, set);
        for (long c = 0; c < cpus; ++c) {
            CPU_SET_S(static_cast<size_t>(c), size, set);
        }
        return 0;
    }
    using Affinity = int (*)(pid_t, size_t, cpu_set_t*);
    const auto real = reinterpret_cast<Affinity>(::dlsym(RTLD_NEXT, "sched_getaffinity"));
    return real == nullptr ? -1 : real(pid, size, set);
}
