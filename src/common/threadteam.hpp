// Threads of a run: how many a run may use, and a persistent team of threads
// that take part in short jobs, many times a second.
#pragma once

#include <atomic>   // for atomic
#include <cstdint>  // for uint32_t
#include <thread>   // for thread
#include <vector>   // for vector

namespace kevra {

/// The number of processors the process may run on (its affinity mask, so
/// `taskset -c 0` gives 1); at least 1, at most 1024.
int usable_cpus();

/// The number of threads a run may use: the value of OMP_NUM_THREADS when it
/// is a positive whole number (the first of a comma-separated list, as for
/// OpenMP), otherwise usable_cpus(); never more than usable_cpus(), since a
/// thread beyond the processors only takes time from the others.
int thread_budget();

/// Parses an OMP_NUM_THREADS value: the first item of a comma-separated list
/// when it is a whole number from 1 to 1024 (blanks around it allowed), else 0.
int parse_thread_count(const char* text);

/// Tells the processor that the thread is spinning on a memory word.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

/// A 32-bit word that threads wait on, on a cache line of its own.  A waiter
/// spins briefly, then sleeps until the word changes.
struct alignas(64) WaitWord {
    std::atomic<std::uint32_t> v{0};

    /// Returns once v no longer holds `old` (acquire).
    void wait_while(std::uint32_t old);
    /// Wakes the threads asleep on v; call after changing v with a
    /// sequentially consistent store or read-modify-write.
    void wake_all() { v.notify_all(); }
};

/// Spins until `word` no longer holds `old`, then sleeps until it changes;
/// returns the new value (acquire).  The writer must store with a
/// sequentially consistent operation and then call notify_all().
std::uint32_t wait_for_change(const std::atomic<std::uint32_t>& word, std::uint32_t old, int spins);

/// What a thread of the program runs: body(context, index).
using ThreadBody = void (*)(void* context, int index);

/// Starts a thread that runs body(context, index), through std::thread's
/// constructor: the thread team and the snapshot workers start every thread
/// of the program this way.  Throws what that constructor throws
/// (std::system_error when the system gives no more threads, std::bad_alloc
/// when there is no memory for the thread's state).
std::thread start_thread(ThreadBody body, void* context, int index);

/// How a ThreadTeam or the snapshot workers start their threads:
/// start_thread, or in tests a function that fails where the test wants.
using ThreadStart = std::thread (*)(ThreadBody body, void* context, int index);

/// Threads that live from construction to destruction and take part in the
/// jobs the owner starts.  A job is written so that any subset of the
/// members can do all its work (members take pieces of work until none is
/// left), so a member that is late, or not scheduled at all while the
/// machine is busy, never holds the owner up: run() returns when the owner's
/// own call of the job returns.  Idle members spin briefly, then sleep.
///
/// The threads are created with the stop signals blocked (StopSignalBlock),
/// so those signals go to the program's main thread.  A thread that cannot
/// be started (the system is out of threads or memory: whatever the start
/// throws) leaves the team smaller; size() tells how many members it has.
class ThreadTeam {
public:
    using Job = void (*)(void* context, int member);

    /// A team of up to `size` members: the owner (member 0) and the threads
    /// that `start` could start, at most size - 1, started for members 1, 2,
    /// ... in turn; the first start that fails ends the team there.
    explicit ThreadTeam(int size, ThreadStart start = &start_thread);
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;
    /// Waits for the members to finish, then ends the threads.
    ~ThreadTeam();

    int size() const { return size_; }

    /// Starts job(context, m) on the members m = 1 .. size - 1 and calls
    /// job(context, 0) on the calling thread; returns when that call returns.
    /// Members may still be inside the job then (with nothing left to do), so
    /// the job and its context must stay valid, and unchanged in later runs,
    /// until wait_idle().  Only the thread that built the team may call run()
    /// and wait_idle().
    void run(Job job, void* context);

    /// Returns once no member is inside a job.
    void wait_idle();

private:
    /// The thread of a member: worker(member) of the team at `self`.
    static void member_main(void* self, int member);
    void worker(int member);

    int size_;
    std::atomic<Job> job_{nullptr};
    std::atomic<void*> context_{nullptr};
    bool stop_ = false;
    WaitWord start_;                ///< generation of the latest job
    std::vector<WaitWord> idle_;    ///< per member: the last generation it finished
    std::vector<std::thread> threads_;
};

}  // namespace kevra
