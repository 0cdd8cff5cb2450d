// Choosing at run time between a thread team and the calling thread alone
// for a long series of steps whose results are the same either way.
#pragma once

#include <cstdint>  // for int64_t

namespace kevra {

/// Monotonic clock reading in nanoseconds.
std::int64_t monotonic_ns();

/// The trials of a PathChooser.
struct PathChoice {
    int trial = 64;           ///< steps of each trial block
    int first_run = 2048;     ///< steps kept after a choice that changed
    int longest_run = 65536;  ///< longest run between trials
    double team_share =
        0.8;            ///< the team is kept when it takes at most this share of the serial time
    int alternate = 0;  ///< > 0: no timing; `alternate` steps on the team, as many alone, and so on
};

/// Chooses, step by step, whether the next step of a long series goes to a
/// thread team or is done by the calling thread alone, where both give the
/// same results.  The team pays only while the processors it needs are free:
/// on a machine that other programs keep busy a member that is not scheduled
/// holds a step up, and the team is slower than the one thread.
///
/// So the chooser times trial blocks of both ways in turn -- a serial block,
/// then a team block, which is broken off as soon as it has taken longer
/// than `team_share` of the serial block -- keeps the faster way for a run
/// of steps and then tries again.  While the choice stays the same the runs
/// double in length, up to `longest_run` steps; a new choice starts again at
/// `first_run` (see PathChoice).  The clock is read at both ends of each
/// serial trial block and once per step of a team trial; during the runs
/// between trials it is not read at all.
class PathChooser {
public:
    using Clock = std::int64_t (*)();

    explicit PathChooser(const PathChoice& s = PathChoice{}, Clock clock = &monotonic_ns);

    /// True when the next step goes to the team.  Call once before every
    /// step; the time between calls is what the trials measure.
    bool team_next();

private:
    enum class Phase { TrialSerial, TrialTeam, Run };

    bool choose(bool team);

    PathChoice s_;
    Clock clock_;
    Phase phase_ = Phase::TrialSerial;
    int k_ = 0;               ///< steps of the current trial block so far
    std::int64_t t0_ = 0;     ///< clock at the start of the current trial block
    std::int64_t limit_ = 0;  ///< team trial time beyond which the team loses (ns)
    bool chosen_ = false;     ///< a choice has been made
    bool team_ = false;       ///< the current choice
    int run_ = 0;             ///< length of the current run
    int left_ = 0;            ///< steps of the current run still to come
    long count_ = 0;          ///< steps so far (alternating mode)
};

}  // namespace kevra
