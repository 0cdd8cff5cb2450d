// Thread budget and the persistent thread team.
#include "common/threadteam.hpp"

#include <cstdlib>  // for getenv
#include <new>      // for bad_alloc

#include <sched.h>  // for sched_getaffinity, CPU_COUNT

#include "common/stopsignals.hpp"  // for StopSignalBlock

namespace kevra {

namespace {

constexpr int c_maxThreads = 1024;

/// Spins before a waiter goes to sleep in the kernel: long enough to bridge
/// the serial part of a dynamics step, short against a scheduler tick.  Each
/// spin is one pause instruction, whose length depends on the processor (a
/// few cycles on older x86 cores, up to about 140 on newer ones): 4000 take
/// about 76 us on a current x86 core (measured on an AMD EPYC).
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

int usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) {
        return 1;
    }
    const int count = CPU_COUNT(&set);
    return count < 1 ? 1 : (count > c_maxThreads ? c_maxThreads : count);
}

int thread_budget() {
    const int cpus = usable_cpus();
    const int n = parse_thread_count(std::getenv("OMP_NUM_THREADS"));
    return n > 0 && n < cpus ? n : cpus;
}

std::uint32_t wait_for_change(const std::atomic<std::uint32_t>& word, std::uint32_t old, int spins) {
    for (int i = 0; i < spins; ++i) {
        const std::uint32_t now = word.load(std::memory_order_acquire);
        if (now != old) {
            return now;
        }
        cpu_relax();
    }
    for (;;) {
        // Returns at once when the word no longer holds `old`; a writer's
        // sequentially consistent store before its notify_all() cannot slip
        // past this thread's entry into the wait.
        word.wait(old, std::memory_order_acquire);
        const std::uint32_t now = word.load(std::memory_order_acquire);
        if (now != old) {
            return now;
        }
    }
}

void WaitWord::wait_while(std::uint32_t old) { (void)wait_for_change(v, old, c_spins); }

std::thread start_thread(ThreadBody body, void* context, int index) {
    return std::thread(body, context, index);
}

ThreadTeam::ThreadTeam(int size, ThreadStart start)
    : size_(size < 1 ? 1 : size), idle_(static_cast<std::size_t>(size_)) {
    // The new threads inherit the mask: the stop signals stay with the
    // program's main thread.
    const StopSignalBlock block;
    try {
        threads_.reserve(static_cast<std::size_t>(size_ - 1));
    } catch (const std::bad_alloc&) {
        size_ = 1;
        return;
    }
    for (int m = 1; m < size_; ++m) {
        try {
            // Room is reserved: only the start itself can throw.
            threads_.push_back(start(&ThreadTeam::member_main, this, m));
        } catch (...) {
            // Out of threads or memory (std::system_error, std::bad_alloc or
            // whatever else the start throws): the members started so far
            // are the team, and a job never needs a given number of them.
            // Nothing may escape here while members run: their threads
            // would end the program when destroyed unjoined.
            size_ = m;
            break;
        }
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

void ThreadTeam::member_main(void* self, int member) {
    static_cast<ThreadTeam*>(self)->worker(member);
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
