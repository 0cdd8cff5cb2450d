// The snapshot optimizations on worker threads report and write exactly what
// the one-after-the-other run does, a failed optimization and an unreadable
// snapshot included.
#include "search/snapshots.hpp"

#include <gtest/gtest.h>

#include <sstream>    // for ostringstream
#include <stdexcept>  // for exception
#include <string>     // for string
#include <vector>     // for vector

#include "ffenergy/forceteam.hpp"  // for ForceTeam
#include "ffenergy/termsinks.hpp"  // for c_storeBypassesCache
#include "failing_start.hpp"  // for FailingStarts, fails_from_index
#include "testasserts.hpp"    // for ScratchDir, read_file, write_file
#include "tiny_molecule.hpp"  // for TinyMolecule

namespace kevra {
namespace {

using test::read_file;
using test::ScratchDir;
using test::write_file;

/// O, H, H with two O-H bonds and the angle between them.
test::TinyMolecule water() {
    test::TinyMolecule m({8, 1, 1});
    m.bond(1, 2, 1.8, 0.25, 4.0);
    m.bond(1, 3, 1.8, 0.25, 4.0);
    m.angle(1, 2, 3, 1.82, 0.1);
    return m;
}

std::string snapshot(double x2, double y3) {
    std::ostringstream s;
    s << "$coord\n  0.0 0.0 0.0 o\n  " << x2 << " 0.1 0.0 h\n  -0.4 " << y3 << " 0.2 h\n$end\n";
    return s.str();
}

/// What a run of the snapshot stage shows.
struct Outcome {
    std::string out;
    std::string error;
    std::vector<std::string> files;
    std::vector<double> ecnf, rot;
};

Outcome run_stage(const ForceField& ff, int workers, ThreadStart start = &start_thread) {
    const ScratchDir dir;
    write_file("scoord.1", snapshot(1.9, 1.7));
    write_file("scoord.2", snapshot(0.3, 1.7));  // H on top of O: the first step is overlong
    write_file("scoord.3", snapshot(2.2, 1.5));
    write_file("scoord.4", snapshot(1.7, 2.0));
    write_file("scoord.5", "$coord\n  0.0 0.0 0.0 o\n$end\n");  // ends early
    write_file("scoord.6", snapshot(1.8, 1.9));
    Ensemble ens;
    ens.allocate(3, 8);
    ens.at = {8, 1, 1};
    std::fill(ens.rot.begin(), ens.rot.end(), -1.0);
    Outcome o;
    std::ostringstream out;
    {
        SnapshotOptimizer stage(ff, 1.0, ens, workers, workers > 0 ? 1 : 0, start);
        for (int t = 1; t <= 6; ++t) {
            stage.submit(t);
        }
        stage.use_all_workers();
        try {
            stage.finish(6, out);
        } catch (const std::exception& e) {
            o.error = e.what();
        }
    }
    o.out = out.str();
    for (int t = 1; t <= 6; ++t) {
        o.files.push_back(read_file("scoord." + std::to_string(t)));
    }
    o.ecnf.assign(ens.ecnf.begin() + 1, ens.ecnf.begin() + 5);
    o.rot.assign(ens.rot.begin() + 3, ens.rot.begin() + 15);
    return o;
}

TEST(SnapshotOptimizer, WorkersReportWhatTheSerialRunReports) {
    test::TinyMolecule m = water();
    const ForceField& ff = m.build();
    const Outcome serial = run_stage(ff, 0);
    // The serial run: two optimizer lines, the failure of 2, then the stop at 5.
    EXPECT_NE(std::string::npos, serial.out.find(" optimization            2 failed."))
        << serial.out;
    EXPECT_NE(std::string::npos, serial.error.find("scoord.5")) << serial.error;
    EXPECT_NE(serial.files[0], snapshot(1.9, 1.7));  // 1 converged and was rewritten
    EXPECT_EQ(serial.files[1], snapshot(0.3, 1.7));  // 2 failed and stays
    EXPECT_EQ(serial.files[5], snapshot(1.8, 1.9));  // 6 is never reached
    const auto expect_serial = [&serial](const Outcome& threaded) {
        EXPECT_EQ(serial.out, threaded.out);
        EXPECT_EQ(serial.error, threaded.error);
        EXPECT_EQ(serial.files, threaded.files);
        EXPECT_EQ(serial.ecnf, threaded.ecnf);
        EXPECT_EQ(serial.rot, threaded.rot);
    };
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        expect_serial(run_stage(ff, workers));
    }
    // Workers that cannot be started: starting worker k (0-based) of three
    // fails, and the k started before it, or none, do the work.
    for (const test::StartFailure failure : test::c_startFailures) {
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(std::string(test::failure_name(failure)) + " starting worker " +
                         std::to_string(k));
            const test::FailingStarts fails(failure, k);
            expect_serial(run_stage(ff, 3, &test::fails_from_index));
        }
    }
}

TEST(ThreadPlan, NeverMoreBusyThreadsThanTheBudget) {
    for (int budget = 1; budget <= 16; ++budget) {
        for (int nat : {3, 15, 16, 40, 100}) {
            SCOPED_TRACE(std::to_string(budget) + " threads, " + std::to_string(nat) + " atoms");
            const ThreadPlan p = plan_threads(budget, nat);
            // While the dynamics run: the team (its owner included) and the
            // workers that optimize beside it.
            EXPECT_LE(p.md + p.optimizers_with_md, budget);
            EXPECT_LE(p.optimizers, budget);
            EXPECT_GE(p.md, 1);
            EXPECT_EQ(budget == 1, p.optimizers == 0);
            if (!detail::c_storeBypassesCache || nat < ForceTeam::c_minAtoms) {
                EXPECT_EQ(1, p.md);  // a team would be slower than one thread
            }
        }
    }
}

}  // namespace
}  // namespace kevra
