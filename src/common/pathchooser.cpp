// Run-time choice between a thread team and one thread.
#include "common/pathchooser.hpp"

#include <algorithm>  // for min
#include <chrono>     // for steady_clock, nanoseconds

namespace kevra {

// steady_clock never goes back, so differences between readings are elapsed time even when the
// wall clock is set.
std::int64_t monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

PathChooser::PathChooser(const PathChoice& s, Clock clock) : s_(s), clock_(clock) {}

bool PathChooser::choose(bool team) {
    // Repeating the last choice doubles the run up to longest_run; a change, or the first choice,
    // starts over at first_run. With the defaults: 2048, 4096, … up to 65536 after five repeats.
    run_ = chosen_ && team == team_ ? std::min(2 * run_, s_.longest_run) : s_.first_run;
    chosen_ = true;
    team_ = team;
    phase_ = Phase::Run;
    left_ = run_ - 1;  // this step is the first of the run
    return team_;
}

bool PathChooser::team_next() {
    // Alternate 3 gives three team steps, then three alone, and so on, without reading the clock.
    if (s_.alternate > 0) {
        return (count_++ / s_.alternate) % 2 == 0;
    }
    switch (phase_) {
        case Phase::Run:
            if (left_ > 0) {
                --left_;
                return team_;
            }
            phase_ = Phase::TrialSerial;
            k_ = 0;
            [[fallthrough]];
        case Phase::TrialSerial:
            if (k_ == 0) {
                t0_ = clock_();
            }
            if (k_ < s_.trial) {
                ++k_;
                return false;
            }
            {
                const std::int64_t now = clock_();
                // With a serial block of 1,000,000 ns and team_share 0.8, the team block may take
                // 800,000 ns.
                limit_ = static_cast<std::int64_t>(s_.team_share * static_cast<double>(now - t0_));
                t0_ = now;
            }
            phase_ = Phase::TrialTeam;
            k_ = 0;
            [[fallthrough]];
        case Phase::TrialTeam:
            // Each call after the first team step checks the time so far: over the limit means
            // serial at once, and reaching `trial` steps within it means the team.
            if (k_ > 0) {
                const std::int64_t elapsed = clock_() - t0_;
                if (elapsed > limit_) {
                    return choose(false);
                }
                if (k_ == s_.trial) {
                    return choose(true);
                }
            }
            ++k_;
            return true;
    }
    // Every case returns; this line only keeps the function from ending without a value.
    return false;
}

}  // namespace kevra
