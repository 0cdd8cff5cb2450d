// Thread budget and the persistent thread team.
#include "common/threadteam.hpp"

#include <climits>   // for INT_MAX
#include <cstdlib>   // for getenv

#include <linux/futex.h>  // for FUTEX_WAIT_PRIVATE, FUTEX_WAKE_PRIVATE
#include <sched.h>        // for sched_getaffinity, CPU_COUNT
#include <sys/syscall.h>  // for SYS_futex
#include <unistd.h>       // for syscall

#include "common/stopsignals.hpp"  // for StopSignalBlock

namespace kevra {

namespace {

constexpr int c_maxThreads = 1024;

/// Spins before a waiter goes to sleep in the kernel: long enough to bridge
/// the serial part of a dynamics step, short against a scheduler tick.
constexpr int c_spins = 4000;

}  // namespace

int parse_thread_count(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    const char* p = text;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    long v = 0;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        if (v > c_maxThreads) {
            return 0;
        }
        ++p;
    }
    if (p == digits) {
        return 0;
    }
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    if (*p != '\0' && *p != ',') {
        return 0;
    }
    return static_cast<int>(v);
}

int thread_budget() {
    const int n = parse_thread_count(std::getenv("OMP_NUM_THREADS"));
    if (n > 0) {
        return n;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) {
        return 1;
    }
    const int count = CPU_COUNT(&set);
    return count < 1 ? 1 : (count > c_maxThreads ? c_maxThreads : count);
}

void WaitWord::wait_while(std::uint32_t old) {
    for (int i = 0; i < c_spins; ++i) {
        if (v.load(std::memory_order_acquire) != old) {
            return;
        }
        cpu_relax();
    }
    // The sleeper count goes up before the word is tested again, and a waker
    // changes the word before it reads the count (both sequentially
    // consistent): either the waker sees the sleeper or the sleeper sees the
    // change.  The kernel call returns at once when the word no longer holds
    // `old`.
    sleepers.fetch_add(1);
    while (v.load() == old) {
        syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&v), FUTEX_WAIT_PRIVATE, old, nullptr,
                nullptr, 0);
    }
    sleepers.fetch_sub(1);
}

void WaitWord::wake_all() {
    if (sleepers.load() != 0) {
        syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&v), FUTEX_WAKE_PRIVATE, INT_MAX,
                nullptr, nullptr, 0);
    }
}

ThreadTeam::ThreadTeam(int size)
    : size_(size < 1 ? 1 : size), idle_(static_cast<std::size_t>(size_)) {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t),
                  "futex words are plain 32-bit integers");
    // The new threads inherit the mask: the stop signals stay with the
    // program's main thread.
    const StopSignalBlock block;
    threads_.reserve(static_cast<std::size_t>(size_ - 1));
    for (int m = 1; m < size_; ++m) {
        threads_.emplace_back(&ThreadTeam::worker, this, m);
    }
}

ThreadTeam::~ThreadTeam() {
    wait_idle();
    stop_ = true;
    start_.v.fetch_add(1);
    start_.wake_all();
    for (std::thread& t : threads_) {
        t.join();
    }
}

void ThreadTeam::run(Job job, void* context) {
    job_.store(job, std::memory_order_relaxed);
    context_.store(context, std::memory_order_relaxed);
    start_.v.fetch_add(1);
    start_.wake_all();
    job(context, 0);
}

void ThreadTeam::wait_idle() {
    // A member that has finished the latest generation is idle: it finished
    // every earlier one before it.
    const std::uint32_t latest = start_.v.load(std::memory_order_relaxed);
    for (int m = 1; m < size_; ++m) {
        WaitWord& w = idle_[static_cast<std::size_t>(m)];
        for (std::uint32_t seen = w.v.load(std::memory_order_acquire); seen != latest;
             seen = w.v.load(std::memory_order_acquire)) {
            w.wait_while(seen);
        }
    }
}

void ThreadTeam::worker(int member) {
    WaitWord& idle = idle_[static_cast<std::size_t>(member)];
    std::uint32_t seen = 0;
    for (;;) {
        start_.wait_while(seen);
        seen = start_.v.load(std::memory_order_acquire);
        if (stop_) {
            return;
        }
        job_.load(std::memory_order_relaxed)(context_.load(std::memory_order_relaxed), member);
        idle.v.store(seen);
        idle.wake_all();
    }
}

}  // namespace kevra
