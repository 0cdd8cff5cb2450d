// Optimization of the snapshots of the annealing runs: on worker threads
// while the dynamics go on, or one after the other; the results reach the
// output in snapshot order either way.
#pragma once

#include <condition_variable>  // for condition_variable
#include <deque>               // for deque
#include <exception>           // for exception_ptr
#include <mutex>               // for mutex
#include <ostream>             // for ostream
#include <span>                // for span
#include <string>              // for string
#include <thread>              // for thread
#include <vector>              // for vector

#include "common/threadteam.hpp"    // for ThreadStart, start_thread
#include "ffenergy/forcefield.hpp"  // for ForceField
#include "optimizer/opt.hpp"        // for OptWork
#include "search/ensemble.hpp"      // for Ensemble

namespace kevra {

/// How a run with `budget` threads uses them.
struct ThreadPlan {
    int md = 1;                  ///< team of the dynamics' force evaluations (1: serial)
    int optimizers = 0;          ///< snapshot workers (0: after the dynamics, one by one)
    int optimizers_with_md = 0;  ///< of them, optimizing while the dynamics run
};

/// One thread: everything serial.  More: the snapshots are optimized on
/// workers while the dynamics run.  From four threads on, for molecules of
/// ForceTeam::c_minAtoms atoms or more and where the team's stores bypass the
/// cache (x86-64), the dynamics get a team of all threads but one (at most a
/// quarter as many as there are atoms), which they use while it is faster
/// than one thread, and the rest optimize meanwhile; otherwise the dynamics
/// run serially and all the other threads optimize.  Once the dynamics are
/// done every thread optimizes.
ThreadPlan plan_threads(int budget, int nat);

/// Optimizes the structures of the snapshot files "scoord.1", "scoord.2", ...
/// (print interval 10000) and leaves the results in the structure set: the
/// energy in ens.ecnf[t] and, when the optimization converged, the moments in
/// slot t of ens.rot and the structure, in its principal-axes frame, in the
/// snapshot's file.
///
/// With workers, each snapshot is optimized as soon as it is submitted, on
/// the next free worker (an optimizer work space each, made before the
/// worker starts; the force field is shared, read-only), into slot t of
/// ens.xyztmp; finish() then writes in snapshot
/// order exactly what the one-after-the-other run writes when it reaches
/// that snapshot: the block lines, the optimizer's line, "optimization t
/// failed." or the file; a file that cannot be read is reported there too,
/// as the error of the first snapshot that has one.
class SnapshotOptimizer {
public:
    /// Up to `workers` threads, of which `active` may optimize at the same
    /// time; no workers: each snapshot is optimized when finish() reaches it.
    /// The workers are started by `start`, one after the other; the first
    /// that cannot be started (the system is out of threads or memory:
    /// whatever the start throws) and those after it are done without, and
    /// the results are the same with any number.
    SnapshotOptimizer(const ForceField& ff, double acc, Ensemble& ens, int workers, int active,
                      ThreadStart start = &start_thread);
    SnapshotOptimizer(const SnapshotOptimizer&) = delete;
    SnapshotOptimizer& operator=(const SnapshotOptimizer&) = delete;
    /// Lets the running optimizations end, drops the waiting ones.
    ~SnapshotOptimizer();

    /// Snapshot file t is complete.
    void submit(int t);
    /// From now on every worker may optimize (the dynamics are done).
    void use_all_workers();
    /// Reports snapshots 1..n in order (after the caller's "Cartesian
    /// optimization blocks 1" line) and writes the converged structures.
    void finish(int n, std::ostream& out);

private:
    /// What an optimization leaves for finish().
    struct Result {
        bool done = false;
        bool fail = true;
        std::string log;  ///< the optimizer's output
        std::exception_ptr error;
    };

    /// What a worker works in, made on the constructing thread.
    struct Workspace {
        OptWork work;
        std::vector<double> g;
        std::thread thread;
    };

    void optimize(int t, OptWork& work, std::vector<double>& g, std::span<double> xyz, Result& r);
    /// The thread of worker w: worker(workers_[w]) of the stage at `self`.
    static void worker_main(void* self, int w);
    void worker(Workspace& ws);

    const ForceField& ff_;
    double acc_;
    Ensemble& ens_;
    std::vector<Result> results_;  ///< slot t for snapshot t
    std::mutex m_;
    std::condition_variable work_;  ///< a snapshot or a free worker to start it
    std::condition_variable done_;  ///< a result is done
    std::deque<int> queue_;
    int active_ = 0;   ///< workers that may optimize at a time
    int running_ = 0;  ///< workers optimizing now
    bool stop_ = false;
    std::vector<Workspace> workers_;  ///< reserved once, so that no workspace moves
};

}  // namespace kevra
