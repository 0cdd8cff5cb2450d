// The processes of the end-to-end tests as /proc shows them: the stat line
// of a process (state, parent, group, start time), the processes of a group,
// and the whole tree of processes that a started program made -- which a
// guard ends when the program does not end in time.
#pragma once

#include <signal.h>  // for kill, SIGKILL, SIGSTOP
#include <time.h>    // for nanosleep
#include <unistd.h>  // for getpid, getpgrp, pid_t

#include <chrono>        // for steady_clock, seconds
#include <cstdio>        // for sscanf
#include <filesystem>    // for path, directory_iterator
#include <optional>      // for optional
#include <set>           // for set
#include <string>        // for string, to_string, stoi
#include <system_error>  // for error_code
#include <vector>        // for vector

#include "testasserts.hpp"  // for read_file

namespace kevra::test {

/// The fields of a /proc stat line that the tests look at.
struct ProcStat {
    pid_t pid = -1;
    char state = 0;  ///< 'R', 'S', 'T', 'Z', ...
    pid_t ppid = -1;
    pid_t pgrp = -1;
    unsigned long long start = 0;  ///< clock ticks after boot: tells a reused pid apart
};

/// The fields of a /proc stat line, or nothing when `line` is none.
inline std::optional<ProcStat> parse_proc_stat(const std::string& line) {
    const auto close = line.rfind(')');  // the command name may hold anything
    ProcStat st;
    int pid = 0;
    int ppid = 0;
    int pgrp = 0;
    // After the name: state, parent, group, 16 fields, the start time.
    if (close == std::string::npos || std::sscanf(line.c_str(), "%d", &pid) != 1 ||
        std::sscanf(line.c_str() + close + 1,
                    " %c %d %d %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s "
                    "%llu",
                    &st.state, &ppid, &pgrp, &st.start) != 4) {
        return std::nullopt;
    }
    st.pid = pid;
    st.ppid = ppid;
    st.pgrp = pgrp;
    return st;
}

/// The stat of process `pid`, or nothing when it is gone.
inline std::optional<ProcStat> proc_stat_of(pid_t pid) {
    return parse_proc_stat(read_file("/proc/" + std::to_string(pid) + "/stat"));
}

/// State letter and process group of a process, read from its /proc stat
/// file; false when the process is gone.
inline bool proc_stat(const std::filesystem::path& stat_file, char& state, int& pgrp) {
    const std::optional<ProcStat> st = parse_proc_stat(read_file(stat_file));
    if (st) {
        state = st->state;
        pgrp = st->pgrp;
    }
    return st.has_value();
}

/// The process group of a running process, or -1 when it is gone.
inline pid_t process_group(pid_t pid) {
    const std::optional<ProcStat> st = proc_stat_of(pid);
    return st ? st->pgrp : -1;
}

/// Every process of the machine that /proc shows now.
inline std::vector<ProcStat> all_processes() {
    std::vector<ProcStat> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (const std::optional<ProcStat> st = parse_proc_stat(read_file(e.path() / "stat"))) {
            found.push_back(*st);
        }
    }
    return found;
}

/// The processes of group `pgid` that still run; zombies, which run no more,
/// are not counted.
inline std::vector<pid_t> running_in_group(pid_t pgid) {
    std::vector<pid_t> found;
    for (const ProcStat& st : all_processes()) {
        if (st.pgrp == pgid && st.state != 'Z') {
            found.push_back(st.pid);
        }
    }
    return found;
}

/// The processes of the groups `groups` that still run.
inline std::vector<pid_t> running_in_groups(const std::vector<pid_t>& groups) {
    std::vector<pid_t> left;
    for (const pid_t g : groups) {
        const std::vector<pid_t> found = running_in_group(g);
        left.insert(left.end(), found.begin(), found.end());
    }
    return left;
}

/// Of `pids`, those that still run (zombies are not counted).
inline std::vector<pid_t> still_running(const std::set<pid_t>& pids) {
    std::vector<pid_t> left;
    for (const pid_t pid : pids) {
        const std::optional<ProcStat> st = proc_stat_of(pid);
        if (st && st->state != 'Z') {
            left.push_back(pid);
        }
    }
    return left;
}

/// Kills (SIGKILL) program `pid` and everything it started: its children,
/// theirs, and every member of their process groups (kevra starts its outside
/// programs through the shell in groups of their own, whose members are
/// found even after the shell between has ended).  The tree is frozen first
/// (SIGSTOP) and looked for again until nothing new turns up, so that no
/// member starts one more process meanwhile.  Waits until none of them runs
/// any more (at most `limit`) and returns those still running.  The test's
/// own process and group are never touched.  `pid` itself is left for the
/// caller to reap.
inline std::vector<pid_t> kill_tree(pid_t pid,
                                    std::chrono::seconds limit = std::chrono::seconds(10)) {
    const pid_t self = ::getpid();
    const pid_t own_group = ::getpgrp();
    std::set<pid_t> tree;
    std::set<pid_t> groups;
    if (pid <= 1 || pid == self) {
        return {};
    }
    tree.insert(pid);
    if (const pid_t g = process_group(pid); g > 1 && g != own_group) {
        groups.insert(g);
    }
    for (bool grown = true; grown;) {
        grown = false;
        const std::vector<ProcStat> now = all_processes();
        // Up to the fixed point of this view: a child found late may have
        // children listed earlier.
        for (bool more = true; more;) {
            more = false;
            for (const ProcStat& st : now) {
                if (st.pid <= 1 || st.pid == self || tree.count(st.pid) != 0 ||
                    (tree.count(st.ppid) == 0 && groups.count(st.pgrp) == 0)) {
                    continue;
                }
                tree.insert(st.pid);
                if (st.pgrp > 1 && st.pgrp != own_group) {
                    groups.insert(st.pgrp);
                }
                more = grown = true;
            }
        }
        for (const pid_t p : tree) {
            ::kill(p, SIGSTOP);
        }
    }
    for (const pid_t p : tree) {
        ::kill(p, SIGKILL);
    }
    tree.erase(pid);  // the caller's child: a zombie until it is reaped
    const auto end = std::chrono::steady_clock::now() + limit;
    const timespec tick{0, 10'000'000};
    std::vector<pid_t> left = still_running(tree);
    while (!left.empty() && std::chrono::steady_clock::now() < end) {
        nanosleep(&tick, nullptr);
        left = still_running(tree);
    }
    return left;
}

}  // namespace kevra::test
