// The gradient path on a thread team gives the serial energy and gradient
// bit for bit, whatever the team size.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/threadteam.hpp"
#include "failing_start.hpp"
#include "ffenergy/forceteam.hpp"
#include "ffmodel.hpp"

namespace kevra {
namespace {

using test::Model;

/// A 36-atom chain with every term kind: bonds, angles, torsions with one to
/// four cosine terms, out-of-plane terms, pairs of every screening class and
/// hydrogen and halogen bonds.
Model chain() {
    const int nat = 36;
    std::vector<int> el(nat);
    for (int i = 0; i < nat; ++i) {
        el[i] = i % 6 == 5 ? 1 : (i % 9 == 4 ? 8 : (i % 11 == 7 ? 17 : 6));
    }
    Model m(el, std::vector<double>(3 * nat, 0.0));
    for (int i = 1; i < nat; ++i) {
        m.add_bond(i, i + 1, 2.8, 0.2 + 0.001 * i, 5.0 + 0.1 * (i % 3));
    }
    for (int i = 2; i < nat; ++i) {
        m.add_angle(i, i - 1, i + 1, i % 7 == 0 ? c_pi : 1.9 + 0.01 * i, 0.12);
    }
    for (int i = 1; i + 3 <= nat; ++i) {
        std::vector<double> cosines;
        for (int t = 0; t <= i % 4; ++t) {
            cosines.insert(cosines.end(), {1.0 + t, 0.3 * t, 0.01 + 0.002 * t});
        }
        m.add_torsion(i, i + 1, i + 2, i + 3, 0.2 * (i % 5), 0.8, cosines);
        if (i % 4 == 0) {
            m.add_outofplane(i + 1, i, i + 2, i + 3, 0.1, 0.04, i % 8 == 0 ? 1.0 : 0.0);
        }
    }
    for (int i = 1; i <= nat; ++i) {
        for (int j = i + 3; j <= nat; ++j) {
            m.add_pair(i, j, 1 + (i + j) % 6);
        }
    }
    m.add_hb(5, 10, 6, 1.0, 0.5);     // hydrogen 6 between 5 and 10
    m.add_hb(4, 12, 8, 0.7, 0.0);     // halogen 8 (element 17)
    return m;
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

TEST(ForceTeam, BitIdenticalToTheSerialPath) {
    const Model m = chain();
    ASSERT_GE(m.nat, ForceTeam::c_minAtoms);
    const ForceField ff(m.input());
    std::mt19937 rng;
    auto uniform = [&rng]() { return static_cast<double>(rng() >> 8) * 0x1p-24; };
    // Compact random coils, and a stretched one whose far pairs lie beyond
    // the 25 Bohr of the repulsion.
    std::vector<std::vector<double>> geometries;
    for (int geom = 0; geom < 6; ++geom) {
        const double stretch = geom == 5 ? 2.5 : 1.4;
        std::vector<double> xyz(3 * static_cast<std::size_t>(m.nat));
        for (int i = 0; i < m.nat; ++i) {
            xyz[3 * i] = stretch * i + 0.8 * uniform();
            xyz[3 * i + 1] = 1.5 * std::sin(0.9 * i) + 0.8 * uniform();
            xyz[3 * i + 2] = 1.5 * std::cos(0.9 * i) + 0.8 * uniform();
        }
        geometries.push_back(xyz);
    }
    std::vector<double> es(geometries.size());
    std::vector<std::vector<double>> gs(geometries.size());
    for (std::size_t geom = 0; geom < geometries.size(); ++geom) {
        gs[geom].assign(geometries[geom].size(), 7.0);
        ff.energy_gradient(geometries[geom].data(), es[geom], gs[geom].data());
    }
    auto same_gradient = [](const std::vector<double>& a, const std::vector<double>& b) {
        for (std::size_t c = 0; c < a.size(); ++c) {
            if (bits(a[c]) != bits(b[c])) {
                return testing::AssertionFailure() << "component " << c << ": " << a[c]
                                                   << " vs " << b[c];
            }
        }
        return testing::AssertionSuccess();
    };
    // The team alone, and the team and the serial path taking turns every
    // evaluation or every second one, as the run-time choice may make them.
    struct Way {
        int size;
        int alternate;
    };
    const Way ways[] = {{2, 1000}, {3, 1000}, {4, 1000}, {7, 1000}, {4, 1}, {4, 2}};
    for (const Way& way : ways) {
        const int size = way.size;
        SCOPED_TRACE("alternating every " + std::to_string(way.alternate));
        ThreadTeam team(size);
        PathChoice choice;
        choice.alternate = way.alternate;
        ForceTeam ft(ff, team, choice);
        // Energy and gradient together, twice: nothing of one evaluation may
        // leak into the next.
        for (std::size_t geom = 0; geom < geometries.size(); ++geom) {
            std::vector<double> gt(gs[geom].size(), 9.0);
            double et = 2.0;
            ft.energy_gradient(geometries[geom].data(), et, gt.data());
            ft.energy_gradient(geometries[geom].data(), et, gt.data());
            EXPECT_EQ(bits(es[geom]), bits(et)) << size << " threads, geometry " << geom;
            EXPECT_TRUE(same_gradient(gs[geom], gt)) << size << " threads, geometry " << geom;
        }
        // The gradient at once, the energy one evaluation later.
        for (std::size_t geom = 0; geom < geometries.size(); ++geom) {
            std::vector<double> gt(gs[geom].size(), 9.0);
            ft.gradient(geometries[geom].data(), gt.data());
            EXPECT_TRUE(same_gradient(gs[geom], gt)) << size << " threads, geometry " << geom;
            if (geom > 0) {
                EXPECT_EQ(bits(es[geom - 1]), bits(ft.previous_energy()))
                    << size << " threads, geometry " << geom;
            }
        }
        EXPECT_EQ(bits(es.back()), bits(ft.last_energy())) << size << " threads";
    }
}

TEST(ThreadTeam, RunsOnTheOwnerAndWaitsForIdleMembers) {
    struct Ctx {
        std::atomic<int> calls{0};
        std::atomic<int> owner{0};
    };
    ThreadTeam team(4);
    Ctx ctx;
    for (int round = 1; round <= 100; ++round) {
        team.run(
            [](void* p, int m) {
                auto* c = static_cast<Ctx*>(p);
                c->calls.fetch_add(1);
                if (m == 0) {
                    c->owner.fetch_add(1);
                }
            },
            &ctx);
        EXPECT_EQ(round, ctx.owner.load());  // the owner's call is done on return
    }
    team.wait_idle();
    // Members may skip a round they wake up too late for, never run one twice.
    EXPECT_GE(ctx.calls.load(), 100);
    EXPECT_LE(ctx.calls.load(), 400);
}

TEST(ThreadTeam, MembersThatCannotStartLeaveASmallerTeam) {
    // Starting member k fails: members 1 .. k-1 are running by then, and the
    // team goes on with them (a failure that escaped would end the program).
    constexpr int c_size = 5;
    using Calls = std::array<std::atomic<int>, c_size>;
    for (const test::StartFailure failure : test::c_startFailures) {
        for (int k = 1; k < c_size; ++k) {
            SCOPED_TRACE(std::string(test::failure_name(failure)) + " starting member " +
                         std::to_string(k));
            const test::FailingStarts fails(failure, k);
            Calls calls{};
            {
                ThreadTeam team(c_size, &test::fails_from_index);
                ASSERT_EQ(k, team.size());
                for (int round = 0; round < 20; ++round) {
                    team.run([](void* p, int m) { (*static_cast<Calls*>(p))[m].fetch_add(1); },
                             &calls);
                }
                team.wait_idle();  // every member has run the last job
            }
            for (int m = 0; m < c_size; ++m) {
                if (m < k) {
                    EXPECT_GE(calls[m].load(), 1) << "member " << m;
                } else {
                    EXPECT_EQ(0, calls[m].load()) << "member " << m;
                }
            }
        }
    }
}

TEST(ThreadBudget, ParsesOmpNumThreads) {
    struct Case {
        const char* text;
        int n;
    };
    const Case cases[] = {{"4", 4},   {" 2 ", 2}, {"3,2", 3}, {"1", 1},   {"0", 0},   {"", 0},
                          {"-2", 0},  {"2x", 0},  {"abc", 0}, {"1024", 1024}, {"1025", 0},
                          {"99999999999999999999", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.n, parse_thread_count(c.text)) << "'" << c.text << "'";
    }
    EXPECT_EQ(0, parse_thread_count(nullptr));
}

}  // namespace
}  // namespace kevra
