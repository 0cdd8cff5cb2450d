// A gate for the end-to-end tests that holds a kevra run at its first QM
// program until the test lets it go on, so that a test can act while a run
// is working.  Only for the end-to-end tests: it needs the stand-ins.
#pragma once

#include <signal.h>  // for kill, SIGKILL
#include <unistd.h>  // for getpid

#include <chrono>        // for seconds
#include <filesystem>    // for path, create_directory, permissions, remove_all
#include <optional>      // for optional
#include <string>        // for string, to_string
#include <system_error>  // for error_code
#include <vector>        // for vector

#include "processes.hpp"    // for ProcStat, parse_proc_stat, proc_stat_of, running_in_group
#include "program_run.hpp"  // for start_program, end_program, poll_until, standin_search_path
#include "testasserts.hpp"  // for ScratchDir, read_file, write_file

namespace kevra::test {

/// A QM run held at its first QM program until the test lets it go on: the
/// quenna first on PATH is a script that leaves its /proc stat line (its pid
/// first) in `arrived`, waits for `go`, and then runs the stand-in (its
/// complaints to a file of its own).  Both files, and the script, live
/// beside the scratch directory, open to every user.
///
/// The held program never outlives the test: the script gives up (status 1,
/// so the run finds no QM result) after about a minute, and at once when the
/// test process that made the gate is gone; the gate's end opens it, kills
/// what is held and waits for that.
class QmGate {
public:
    explicit QmGate(const ScratchDir& dir)
        : bin_(dir.path().string() + ".bin"), gate_(dir.path().string() + ".gate") {
        namespace fs = std::filesystem;
        fs::create_directory(bin_);
        fs::create_directory(gate_);
        fs::permissions(gate_, fs::perms::all);
        // The owner is looked for in /proc rather than with kill -0: the
        // script may run as another user, whom kill -0 would refuse.  A
        // zombie is gone, and so is an owner whose pid has passed to a
        // process started later.  The deadline counts seconds of
        // /proc/uptime.  No step of the loop but the sleep starts a process.
        const std::optional<ProcStat> self = parse_proc_stat(read_file("/proc/self/stat"));
        const unsigned long long started = self ? self->start : 0;
        std::string script =
            "#!/bin/sh\n"
            "owner_here() {\n"
            "  read -r owner 2>/dev/null </proc/%OWNER%/stat || return 1\n"
            "  set -- ${owner##*)}\n"
            "  [ \"$1\" != Z ] && [ \"${20}\" = %STARTED% ]\n"
            "}\n"
            "read -r stat </proc/$$/stat\n"
            "echo \"$stat\" >'%GATE%/arrived.part' && mv '%GATE%/arrived.part' '%GATE%/arrived'\n"
            "read now rest </proc/uptime\n"
            "deadline=$((${now%.*} + %LIMIT%))\n"
            "while [ ! -e '%GATE%/go' ]; do\n"
            "  if ! owner_here; then exit 1; fi\n"
            "  read now rest </proc/uptime\n"
            "  if [ ${now%.*} -ge $deadline ]; then\n"
            "    echo 'gate: not opened within %LIMIT% s' >>'%GATE%/standin.err'\n"
            "    exit 1\n"
            "  fi\n"
            "  sleep 0.01\n"
            "done\n"
            "exec '" KEVRA_SOURCE_DIR "/tests/standins/quenna' \"$@\" 2>>'%GATE%/standin.err'\n";
        replace_all(script, "%GATE%", gate_.string());
        replace_all(script, "%OWNER%", std::to_string(::getpid()));
        replace_all(script, "%STARTED%", std::to_string(started));
        replace_all(script, "%LIMIT%", std::to_string(c_limit.count()));
        write_file(bin_ / "quenna", script);
        fs::permissions(bin_ / "quenna", fs::perms::owner_all | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
    }
    QmGate(const QmGate&) = delete;
    QmGate& operator=(const QmGate&) = delete;
    ~QmGate() {
        open();
        if (const pid_t group = held_group(); group > 0) {
            ::kill(-group, SIGKILL);
            poll_until([&] { return running_in_group(group).empty(); }, std::chrono::seconds(10));
        }
        std::error_code ec;
        std::filesystem::remove_all(bin_, ec);
        std::filesystem::remove_all(gate_, ec);
    }

    /// The PATH entry of a held run.
    std::string search_path() const { return standin_search_path(bin_.string() + ":"); }
    /// Waits until a run is held; false when none came.
    bool wait_arrival() const {
        return poll_until([&] { return std::filesystem::exists(gate_ / "arrived"); });
    }
    /// Starts `argv`, a kevra run that reaches a QM program, as start_program
    /// does (`env` holds search_path()), and waits until it is held.  Returns
    /// its pid; -1 and a test failure with the run's standard error when it
    /// did not start or never came (then it is ended with all it started).
    pid_t start_held(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const OutputFiles& output) const {
        const pid_t pid = start_program(argv, env, output.out, output.err);
        if (pid > 0 && !wait_arrival()) {
            end_program(pid);
            ADD_FAILURE() << "kevra never reached its QM phase:\n" << read_file(output.err);
            return -1;
        }
        return pid;
    }
    /// Lets the held run go on.
    void open() const { write_file(gate_ / "go", ""); }
    /// The process group of the held QM program (the shell that kevra
    /// started, with the gate's script), or -1 when none was held or it is
    /// gone.  A process that has the held one's pid since it ended is told
    /// apart by its start time.
    pid_t held_group() const {
        const std::optional<ProcStat> arrived = parse_proc_stat(read_file(gate_ / "arrived"));
        if (!arrived) {
            return -1;
        }
        const std::optional<ProcStat> now = proc_stat_of(arrived->pid);
        return now && now->start == arrived->start ? now->pgrp : -1;
    }

private:
    /// How long the script waits for the gate to open.
    static constexpr std::chrono::seconds c_limit{60};

    static void replace_all(std::string& text, const std::string& token, const std::string& by) {
        for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at)) {
            text.replace(at, token.size(), by);
            at += by.size();
        }
    }

    std::filesystem::path bin_;
    std::filesystem::path gate_;
};

}  // namespace kevra::test
