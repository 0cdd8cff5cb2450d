// The snapshot optimizations and their report in snapshot order.
#include "search/snapshots.hpp"

#include <algorithm>  // for min
#include <streambuf>  // for streambuf

#include "common/error.hpp"         // for require_finite
#include "common/ftn_format.hpp"    // for list_write
#include "common/stopsignals.hpp"   // for StopSignalBlock
#include "ffenergy/forceteam.hpp"   // for ForceTeam
#include "ffenergy/termsinks.hpp"   // for c_storeBypassesCache
#include "search/ffensemble.hpp"    // for read_structure, axis_into
#include "structio/coordfile.hpp"   // for wrc
#include "search/runstage.hpp"      // for note_snapshot_optimised
#include "structio/worknames.hpp"   // for getname1

namespace kevra {

namespace {

/// Appends what is written to a string.
class StringOut : public std::streambuf {
public:
    explicit StringOut(std::string& s) : s_(s) {}

protected:
    int overflow(int c) override {
        if (c != traits_type::eof()) {
            s_.push_back(static_cast<char>(c));
        }
        return c;
    }
    std::streamsize xsputn(const char* p, std::streamsize n) override {
        s_.append(p, static_cast<std::size_t>(n));
        return n;
    }

private:
    std::string& s_;
};

/// Threads from which the dynamics get a team (measured: with fewer, the
/// team's synchronisation costs more than its members save, and the threads
/// do more for the run optimizing snapshots).
constexpr int c_minTeam = 4;

/// Room for the optimizer's report of one snapshot (its final line, 73
/// characters), taken when the workers start so that none is taken later.
constexpr std::size_t c_logReserve = 128;

}  // namespace

ThreadPlan plan_threads(int budget, int nat) {
    ThreadPlan p;
    if (budget <= 1) {
        return p;
    }
    p.optimizers = budget;
    // A team of more members than a quarter of the atoms would spend more
    // on the pairs its units share than it gains.
    const int team = std::min(budget - 1, nat / 4);
    if (detail::c_storeBypassesCache && budget >= c_minTeam && nat >= ForceTeam::c_minAtoms &&
        team >= c_minTeam - 1) {
        p.md = team;
        p.optimizers_with_md = budget - team;
    } else {
        p.optimizers_with_md = budget - 1;
    }
    return p;
}

SnapshotOptimizer::SnapshotOptimizer(const ForceField& ff, double acc, Ensemble& ens, int workers,
                                     int active, ThreadStart start)
    : ff_(ff), acc_(acc), ens_(ens), results_(static_cast<std::size_t>(ens.nopt) + 2),
      active_(active) {
    if (workers <= 0) {
        return;
    }
    for (Result& r : results_) {
        r.log.reserve(c_logReserve);
    }
    const std::size_t per = 3 * static_cast<std::size_t>(ens_.nat);
    // The workers leave the stop signals to the program's own threads.
    const StopSignalBlock block;
    try {
        // Reserved once: a worker's workspace never moves while it runs.
        workers_.reserve(static_cast<std::size_t>(workers));
        for (int w = 0; w < workers; ++w) {
            Workspace& ws = workers_.emplace_back();
            try {
                ws.g.resize(per);
                ws.thread = start(&SnapshotOptimizer::worker_main, this, w);
            } catch (...) {
                workers_.pop_back();
                throw;
            }
        }
    } catch (...) {
        // Out of memory or threads (std::bad_alloc, std::system_error or
        // whatever else the start throws): the workers started so far do the
        // work.  Nothing may escape while workers run: their threads would
        // end the program when destroyed unjoined.
    }
    if (active_ > static_cast<int>(workers_.size())) {
        active_ = static_cast<int>(workers_.size());
    }
}

SnapshotOptimizer::~SnapshotOptimizer() {
    {
        const std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    work_.notify_all();
    for (Workspace& ws : workers_) {
        ws.thread.join();
    }
}

void SnapshotOptimizer::submit(int t) {
    if (workers_.empty() || t < 1 || static_cast<std::size_t>(t) >= results_.size()) {
        return;  // too many snapshots are refused after the dynamics
    }
    {
        const std::lock_guard<std::mutex> lock(m_);
        queue_.push_back(t);
    }
    work_.notify_one();
}

void SnapshotOptimizer::use_all_workers() {
    {
        const std::lock_guard<std::mutex> lock(m_);
        active_ = static_cast<int>(workers_.size());
    }
    work_.notify_all();
}

void SnapshotOptimizer::optimize(int t, OptWork& work, std::vector<double>& g,
                                 std::span<double> xyz, Result& r) {
    const int nat = ens_.nat;
    r.log.clear();
    read_structure(getname1(t), nat, xyz);
    StringOut buf(r.log);
    std::ostream log(&buf);
    bool fail = true;
    opt(ff_, xyz, g, acc_, ens_.ecnf[t], fail, 10000, log, work);
    r.fail = fail;
    if (!fail) {
        axis_into(nat, ens_.at, xyz, ens_.rot, t);
    }
}

void SnapshotOptimizer::worker_main(void* self, int w) {
    auto* stage = static_cast<SnapshotOptimizer*>(self);
    stage->worker(stage->workers_[static_cast<std::size_t>(w)]);
}

void SnapshotOptimizer::worker(Workspace& ws) {
    const std::size_t per = 3 * static_cast<std::size_t>(ens_.nat);
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        work_.wait(lock, [this] { return stop_ || (!queue_.empty() && running_ < active_); });
        if (stop_) {
            return;
        }
        const int t = queue_.front();
        queue_.pop_front();
        ++running_;
        lock.unlock();
        Result& r = results_[static_cast<std::size_t>(t)];
        try {
            optimize(t, ws.work, ws.g, std::span<double>(ens_.xyztmp.data() + per * t, per), r);
        } catch (...) {
            // Reported by finish() as the error of this snapshot.
            r.error = std::current_exception();
        }
        lock.lock();
        --running_;
        r.done = true;
        done_.notify_all();
        work_.notify_one();
    }
}

void SnapshotOptimizer::finish(int n, std::ostream& out) {
    const int nat = ens_.nat;
    const std::size_t per = 3 * static_cast<std::size_t>(nat);
    const bool serial = workers_.empty();
    OptWork work;
    std::vector<double> g(serial ? per : 0), xyz(serial ? per : 0);
    for (int t = 1; t <= n; ++t) {
        if (t % 10 == 0) {
            out << list_write({"Cartesian optimization blocks ", t});
        }
        Result& r = results_[static_cast<std::size_t>(t)];
        std::span<double> slot(ens_.xyztmp.data() + per * t, per);
        if (serial) {
            slot = xyz;
            optimize(t, work, g, slot, r);  // an unreadable file throws here
        } else {
            std::unique_lock<std::mutex> lock(m_);
            done_.wait(lock, [&r] { return r.done; });
        }
        if (r.error) {
            std::rethrow_exception(r.error);
        }
        out << r.log;
        require_finite(ens_.ecnf[t], "the energy after the optimization of snapshot", t);
        if (r.fail) {
            out << list_write({"optimization ", t, " failed."});
        }
        const StopSignalBlock block;  // the file and its note as one step
        if (!r.fail) {
            wrc(getname1(t), nat, slot, ens_.at);
        }
        note_snapshot_optimised(t, !r.fail);
    }
}

}  // namespace kevra
