// What a program does when it is stopped from outside by a signal whose
// default action would end it (Ctrl-C, kill, a hang-up, a batch system's
// warning or CPU limit, a real-time signal): the handler, the mask that keeps
// those signals on the main thread, and the files that a stop must not leave
// behind.
#pragma once

#include <signal.h>     // for sigset_t, SIGINT, ..., SIGRTMIN, SIGRTMAX
#include <sys/types.h>  // for pid_t

namespace kevra {

/// The stop signals of fixed number: with the real-time signals SIGRTMIN to
/// SIGRTMAX (run-time values: the C library keeps those below SIGRTMIN for
/// itself) they are the stop signals, stop_signal_set().  Every signal whose
/// default action ends the process is one, except:
/// - SIGPROF, SIGVTALRM and SIGTRAP, which profilers and debuggers use;
/// - SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS and SIGABRT, which a fault of the
///   program raises inside the process: cleanup there would run in a broken
///   process;
/// - SIGPIPE and SIGXFSZ, which StandardOutput ignores: the failed write is
///   reported instead;
/// - SIGKILL and SIGSTOP, which cannot be caught.
/// Those whose default action ignores them (SIGCHLD, SIGURG, SIGWINCH) or
/// stops the process (SIGTSTP, SIGTTIN, SIGTTOU) end nothing.
inline constexpr int c_fixedStopSignals[] = {
    SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGPWR, SIGSTKFLT,
    SIGPOLL,  // the same signal as SIGIO
};

/// The stop signals: c_fixedStopSignals and SIGRTMIN..SIGRTMAX.
sigset_t stop_signal_set() noexcept;

/// Blocks the stop signals in the calling thread for the lifetime of the
/// object and restores the thread's previous mask on destruction.
///
/// Two uses:
/// - Worker threads: create them inside such a scope.  A new thread inherits
///   the mask of the thread that creates it, so the workers never take a stop
///   signal and the handler always runs on the main thread, which is the only
///   thread that leaves the signals open.
/// - Work that a stop signal must not cut in half (putting `coord` back,
///   starting an external program and recording its pid): a signal that
///   arrives meanwhile stays pending and is handled when the scope ends.
class StopSignalBlock {
public:
    StopSignalBlock();
    StopSignalBlock(const StopSignalBlock&) = delete;
    StopSignalBlock& operator=(const StopSignalBlock&) = delete;
    ~StopSignalBlock();

private:
    sigset_t old_;
};

/// Cleanup that the stop handler runs for a program (kevra: put `coord` back).
/// It runs inside the signal handler, so it may do async-signal-safe work
/// only, on state prepared beforehand.
using StopCleanup = void (*)() noexcept;

/// Installs the stop handler for the stop signals (stop_signal_set); call it
/// from the main thread before any other thread exists.  A signal that was
/// ignored when the program started (as `nohup` ignores SIGHUP, or a shell
/// SIGINT and SIGQUIT for a background job) stays ignored.  Then the stop
/// signals are unblocked in the calling thread, as shells and daemons do: a
/// parent that started the program with them blocked would otherwise leave
/// every stop pending until the end of the run.  One that is pending already is handled
/// at once.
///
/// The handler, in this order: stops the external program that
/// run_shell_command is running (SIGTERM and SIGCONT to its process group, a
/// bounded wait of about 2 s, then SIGKILL and a bounded wait of about 1 s);
/// removes the files registered by live RemoveOnStop objects; runs the
/// cleanup set by set_stop_cleanup, then the report set by set_stop_report;
/// and then ends the process by the same
/// signal with its default action, so that the caller sees the signal (a
/// shell reports 128 + its number).
void install_stop_handlers();

/// Sets the cleanup the stop handler runs (nullptr: none).  One at a time.
void set_stop_cleanup(StopCleanup cleanup) noexcept;

/// What a program says about a stop once the handler has cleaned up, given
/// the signal's number (kevra: which signal, and what its files now hold).
/// It runs inside the signal handler, so it may do async-signal-safe work
/// only.
using StopReport = void (*)(int sig) noexcept;

/// Sets what the stop handler says after the cleanup (nullptr: nothing).
void set_stop_report(StopReport report) noexcept;

/// A signal's name, held in place.
struct SignalName {
    char text[24];
};

/// The name of signal `sig` as the C headers spell it: "SIGTERM", "SIGHUP",
/// ...; a real-time signal as `kill -l` names it: "SIGRTMIN", "SIGRTMIN+<n>"
/// in the lower half, "SIGRTMAX-<n>" in the upper half, "SIGRTMAX"; any
/// other number as "signal <number>".  Async-signal-safe: a fixed table, the numbers
/// written by hand.
SignalName signal_name(int sig) noexcept;

/// Registers a file that a stop signal removes while the object lives: a file
/// that is being written (so that no half-written file is left), or a scratch
/// file that a normal run removes itself.  The name is used as given (relative
/// to the working directory) and must outlive the object.  Objects may live in
/// any thread; up to 64 at a time are registered, further ones register
/// nothing.
class RemoveOnStop {
public:
    explicit RemoveOnStop(const char* name) noexcept;
    RemoveOnStop(const RemoveOnStop&) = delete;
    RemoveOnStop& operator=(const RemoveOnStop&) = delete;
    ~RemoveOnStop();

private:
    int slot_ = -1;
};

namespace detail {

/// Records the external program that run_shell_command has just started
/// (`pid` is also its process group), or 0 once it has ended.  Called with the
/// stop signals blocked.
void set_stop_child(pid_t pid) noexcept;

}  // namespace detail

}  // namespace kevra
