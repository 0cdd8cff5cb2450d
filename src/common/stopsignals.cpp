// The stop handler and the state it works on.  Everything the handler touches
// is prepared beforehand and read through lock-free atomics; it calls only
// async-signal-safe functions.
#include "common/stopsignals.hpp"

#include <errno.h>      // for errno, ESRCH
#include <pthread.h>    // for pthread_sigmask
#include <sys/prctl.h>  // for prctl, PR_SET_CHILD_SUBREAPER
#include <sys/wait.h>   // for waitpid, WNOHANG
#include <time.h>       // for nanosleep, timespec
#include <unistd.h>     // for unlink, pause, _exit

#include <atomic>    // for atomic
#include <cstring>   // for memcpy
#include <cstddef>   // for size_t
#include <iterator>  // for size

#include "common/fixedtext.hpp"  // for FixedText

namespace kevra {

namespace {

/// A registered file: free, being filled in, armed (the handler may take it),
/// or taken by the handler (it is being removed and the process is ending).
enum SlotState : int { c_free, c_filling, c_armed, c_taken };

struct Slot {
    std::atomic<int> state{c_free};
    std::atomic<const char*> name{nullptr};
};

constexpr int c_slots = 64;
Slot g_slots[c_slots];
/// Set by the handler before it looks at the slots.
std::atomic<bool> g_stopping{false};
/// The running external program, also its process group; 0 when none runs.
std::atomic<pid_t> g_child{0};
std::atomic<StopCleanup> g_cleanup{nullptr};
std::atomic<StopReport> g_report{nullptr};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<pid_t>::is_always_lock_free &&
                  std::atomic<const char*>::is_always_lock_free &&
                  std::atomic<StopCleanup>::is_always_lock_free &&
                  std::atomic<StopReport>::is_always_lock_free,
              "the stop handler reads these atomics");

/// Waiting steps of the handler: 10 ms each.
constexpr int c_termTicks = 200;
constexpr int c_killTicks = 100;

/// A thread that meets a stop in progress waits here for the end of the
/// process; it runs with the stop signals blocked.
[[noreturn]] void park() {
    for (;;) {
        ::pause();
    }
}

/// Reaps what has ended of process group `pgid` and waits, up to `ticks`
/// steps, until no process of the group is left.
bool group_gone(pid_t pgid, int ticks) {
    const timespec tick{0, 10'000'000};
    for (int t = 0;; ++t) {
        while (::waitpid(-pgid, nullptr, WNOHANG) > 0) {
        }
        if (::kill(-pgid, 0) == -1 && errno == ESRCH) {
            return true;
        }
        if (t == ticks) {
            return false;
        }
        ::nanosleep(&tick, nullptr);
    }
}

/// Ends the running external program with everything it started in its
/// process group.
void stop_child() {
    const pid_t pgid = g_child.load();
    if (pgid <= 0) {
        return;
    }
    // Processes of the group orphaned by the shell's end come to us, so that
    // they can be reaped and the group seen to be empty.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    ::kill(-pgid, SIGTERM);
    ::kill(-pgid, SIGCONT);  // a stopped member must run to act on SIGTERM
    if (!group_gone(pgid, c_termTicks)) {
        ::kill(-pgid, SIGKILL);
        group_gone(pgid, c_killTicks);
    }
}

void remove_registered_files() {
    for (Slot& slot : g_slots) {
        int expected = c_armed;
        if (slot.state.compare_exchange_strong(expected, c_taken)) {
            ::unlink(slot.name.load());
        }
    }
}

void on_stop_signal(int sig) {
    g_stopping.store(true);
    stop_child();
    remove_registered_files();
    if (const StopCleanup cleanup = g_cleanup.load()) {
        cleanup();
    }
    if (const StopReport report = g_report.load()) {
        report(sig);
    }
    // End by the same signal: default action, raised while it is still
    // blocked in this handler, then let through.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::_exit(128 + sig);
}

}  // namespace

sigset_t stop_signal_set() noexcept {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : c_fixedStopSignals) {
        sigaddset(&set, sig);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        sigaddset(&set, sig);
    }
    return set;
}

StopSignalBlock::StopSignalBlock() {
    const sigset_t set = stop_signal_set();
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
}

StopSignalBlock::~StopSignalBlock() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

void install_stop_handlers() {
    const sigset_t set = stop_signal_set();
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
        if (sigismember(&set, sig) != 1) {
            continue;
        }
        struct sigaction old {};
        ::sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction sa {};
        sa.sa_handler = on_stop_signal;
        // A second stop signal waits until the first one has been handled.
        sa.sa_mask = set;
        sa.sa_flags = SA_RESTART;
        ::sigaction(sig, &sa, nullptr);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void set_stop_cleanup(StopCleanup cleanup) noexcept { g_cleanup.store(cleanup); }

void set_stop_report(StopReport report) noexcept { g_report.store(report); }

SignalName signal_name(int sig) noexcept {
    // Linux numbers 1 to 31.
    static constexpr const char* c_names[] = {
        nullptr,   "SIGHUP",  "SIGINT",    "SIGQUIT", "SIGILL",  "SIGTRAP", "SIGABRT",
        "SIGBUS",  "SIGFPE",  "SIGKILL",   "SIGUSR1", "SIGSEGV", "SIGUSR2", "SIGPIPE",
        "SIGALRM", "SIGTERM", "SIGSTKFLT", "SIGCHLD", "SIGCONT", "SIGSTOP", "SIGTSTP",
        "SIGTTIN", "SIGTTOU", "SIGURG",    "SIGXCPU", "SIGXFSZ", "SIGVTALRM", "SIGPROF",
        "SIGWINCH", "SIGIO",  "SIGPWR",    "SIGSYS",
    };
    static_assert(SIGHUP == 1 && SIGTERM == 15 && SIGIO == 29 && SIGSYS == 31);
    FixedText<sizeof(SignalName::text) - 1> text;
    if (sig >= 1 && sig < static_cast<int>(std::size(c_names))) {
        text << c_names[sig];
    } else if (sig >= SIGRTMIN && sig <= SIGRTMAX) {
        // As kill -l names them: the lower half from SIGRTMIN up, the upper
        // half from SIGRTMAX down.
        if (sig == SIGRTMIN) {
            text << "SIGRTMIN";
        } else if (sig == SIGRTMAX) {
            text << "SIGRTMAX";
        } else if (sig <= (SIGRTMIN + SIGRTMAX) / 2) {
            text << "SIGRTMIN+" << sig - SIGRTMIN;
        } else {
            text << "SIGRTMAX-" << SIGRTMAX - sig;
        }
    } else {
        text << "signal " << sig;
    }
    SignalName name{};
    std::memcpy(name.text, text.c_str(), text.size() + 1);
    return name;
}

RemoveOnStop::RemoveOnStop(const char* name) noexcept {
    for (int k = 0; k < c_slots; ++k) {
        int expected = c_free;
        if (g_slots[k].state.compare_exchange_strong(expected, c_filling)) {
            g_slots[k].name.store(name);
            g_slots[k].state.store(c_armed);
            slot_ = k;
            break;
        }
    }
    // Only a thread other than the handler's gets here during a stop; the
    // handler may have passed this slot already, so the file must not start.
    if (g_stopping.load()) {
        park();
    }
}

RemoveOnStop::~RemoveOnStop() {
    if (slot_ < 0) {
        return;
    }
    int expected = c_armed;
    if (!g_slots[slot_].state.compare_exchange_strong(expected, c_free)) {
        park();  // the handler is removing the file with this name
    }
}

namespace detail {

void set_stop_child(pid_t pid) noexcept { g_child.store(pid); }

}  // namespace detail

}  // namespace kevra
