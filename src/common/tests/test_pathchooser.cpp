// The run-time choice between a thread team and one thread, on a clock the
// test advances by what each step would cost.
#include <gtest/gtest.h>

#include <cstdint>  // for int64_t
#include <string>   // for string
#include <vector>   // for vector

#include "common/pathchooser.hpp"

namespace kevra {
namespace {

std::int64_t g_now = 0;
std::int64_t fake_clock() { return g_now; }

/// What a series of steps did: the way of each step.
struct Series {
    std::vector<bool> team;

    long on_team(long from, long to) const {
        long n = 0;
        for (long k = from; k < to; ++k) {
            n += team[static_cast<std::size_t>(k)] ? 1 : 0;
        }
        return n;
    }
};

/// Runs `steps` steps, each costing `serial(k)` or `team(k)` nanoseconds.
template <class SerialCost, class TeamCost>
Series run(PathChooser& chooser, long steps, SerialCost serial, TeamCost team) {
    Series s;
    g_now = 0;
    for (long k = 0; k < steps; ++k) {
        const bool t = chooser.team_next();
        s.team.push_back(t);
        g_now += t ? team(k) : serial(k);
    }
    return s;
}

TEST(PathChooser, KeepsTheFasterWayAndTriesLessOften) {
    struct Case {
        const char* what;
        std::int64_t serial, team;
        bool team_kept;
    };
    const Case cases[] = {
        {"team twice as fast", 40'000, 18'000, true},
        {"team barely faster", 40'000, 36'000, false},  // not worth the processors it takes
        {"team slower", 40'000, 60'000, false},
        {"team stalled by a busy machine", 40'000, 4'000'000, false},
    };
    const long steps = 400'000;
    for (const Case& c : cases) {
        PathChooser chooser(PathChoice{}, &fake_clock);
        const Series s = run(
            chooser, steps, [&](long) { return c.serial; }, [&](long) { return c.team; });
        const long team_steps = s.on_team(0, steps);
        if (c.team_kept) {
            EXPECT_GT(team_steps, steps * 99 / 100) << c.what;
        } else {
            // A team trial is broken off once it has cost what the serial
            // trial cost: at most a few steps of a stalled team.
            EXPECT_LT(team_steps, steps / 100) << c.what;
            EXPECT_LT(team_steps * c.team, steps * c.serial / 100) << c.what;
        }
    }
}

TEST(PathChooser, FollowsAChangeOfLoad) {
    // The team is fast until the machine gets busy at step 200000, and fast
    // again from step 600000 on.
    const PathChoice choice;
    PathChooser chooser(choice, &fake_clock);
    const auto busy = [](long k) { return k >= 200'000 && k < 600'000; };
    const Series s = run(
        chooser, 1'000'000, [](long) { return std::int64_t{40'000}; },
        [&](long k) { return busy(k) ? std::int64_t{400'000} : std::int64_t{18'000}; });
    const long late = choice.longest_run + 2 * choice.trial;  // a run under way, then a trial
    EXPECT_GT(s.on_team(0, 200'000), 190'000);
    EXPECT_LT(s.on_team(200'000 + late, 600'000), 100);
    EXPECT_GT(s.on_team(600'000 + 2 * late, 1'000'000), 1'000'000 - 600'000 - 2 * late - 1'000);
}

TEST(PathChooser, AlternatesWithoutAClock) {
    PathChoice choice;
    choice.alternate = 2;
    PathChooser chooser(choice, nullptr);
    std::string ways;
    for (int k = 0; k < 9; ++k) {
        ways += chooser.team_next() ? 'T' : 's';
    }
    EXPECT_EQ("TTssTTssT", ways);
}

}  // namespace
}  // namespace kevra
