// What a kevra run says its structure files hold, stage by stage: every
// file there named once, with what it holds, and no file that is not there.
#include "search/runstage.hpp"

#include <gtest/gtest.h>

#include <filesystem>  // for remove
#include <functional>  // for function
#include <string>      // for string, to_string

#include "testasserts.hpp"  // for ScratchDir, write_file

namespace kevra {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// Writes scoord.first to scoord.last, each a minimal $coord block; when first exceeds last, as
// with make_files(0, -1), nothing is written.
void make_files(int first, int last) {
    for (int n = first; n <= last; ++n) {
        test::write_file("scoord." + std::to_string(n), "$coord\n$end\n");
    }
}

/// The stop line of SIGTERM as say_stop writes it.
std::string stop_line() {
    ::testing::internal::CaptureStderr();
    // say_stop writes its line to stderr, and the capture around the call returns that whole line,
    // newline included.
    say_stop(SIGTERM);
    return ::testing::internal::GetCapturedStderr();
}

// Before any stage note, the stop line groups the scoord.N files by number: 1, 2 and 3 run
// together into one range, 7 and 007 stay two separate names, and scoord.x is left out.
TEST(RunStage, EarlierFilesBeforeTheRunWritesAny) {
    ScratchDir dir;
    make_files(1, 3);
    make_files(7, 7);
    // Has the same number as scoord.7 but a different name, so the expected line names it in its
    // own clause.
    test::write_file("scoord.007", "");
    test::write_file("scoord.x", "");  // no structure file's name
    // Notes start only after the files above exist, so every one of them counts as from an earlier
    // run.
    begin_run_notes();
    EXPECT_EQ(RunStage::SetUp, run_stage());
    EXPECT_EQ("kevra: stopped by SIGTERM; no structure file was written yet; scoord.1 to scoord.3 "
              "are from an earlier run, scoord.7 is from an earlier run and scoord.007 is from an "
              "earlier run\n",
              stop_line());
    // An error before any structure file is written says nothing of them.
    EXPECT_EQ("", structure_files_note());
}

// More separate files than one line can name: the line says so at its end.
TEST(RunStage, MoreFilesThanTheLineHolds) {
    ScratchDir dir;
    // Odd numbers only, giving 4000 files with no two neighbours, so none merges into a range and
    // each needs its own clause, more than one line holds.
    for (int n = 1; n <= 8000; n += 2) {
        make_files(n, n);
    }
    begin_run_notes();
    const std::string line = stop_line();
    const std::string end = " and more scoord.N files than this line can name\n";
    ASSERT_GT(line.size(), end.size());
    // The overflow marker must be the very end of the line, and the whole line must stay within
    // 65536 characters.
    EXPECT_EQ(end, line.substr(line.size() - end.size()));
    EXPECT_LE(line.size(), 65536u);
    // The lowest-numbered clauses are still written before the line runs out.
    EXPECT_NE(std::string::npos, line.find("scoord.1 is from an earlier run, scoord.3 is from"));
}

TEST(RunStage, EveryStageNamesWhatIsThere) {
    struct Case {
        const char* what;
        std::function<void()> run;  // files made and notes taken after begin_run_notes
        std::string note;
        // The default of -1 makes no earlier files, because make_files(0, -1) writes nothing.
        int earlier = -1;  // files 0..earlier stand there before the run
    };
    const Case cases[] = {
        {"dynamics over an earlier run's files",
         [] {
             set_run_stage(RunStage::Dynamics);
             // With files 0 to 10 standing, the notes claim 0 as the input and 1 to 4 as
             // snapshots, so 5 to 10 are reported as from an earlier run.
             note_snapshot_written(4);
         },
         "scoord.0 is the optimised input, scoord.1 to scoord.4 unoptimised snapshots of the "
         "dynamics and scoord.5 to scoord.10 are from an earlier run",
         10},
        {"a file the notes name but that is gone",
         [] {
             make_files(0, 4);
             set_run_stage(RunStage::Dynamics);
             note_snapshot_written(4);
             // Removed after the notes were taken: the note goes by what is on disk, so 3 drops
             // out and the range 1 to 4 splits into 1 to 2 and 4.
             fs::remove("scoord.3");
         },
         "scoord.0 is the optimised input, scoord.1 to scoord.2 unoptimised snapshots of the "
         "dynamics and scoord.4 an unoptimised snapshot of the dynamics"},
        {"snapshot optimisation, one failed",
         [] {
             make_files(0, 6);
             set_run_stage(RunStage::Dynamics);
             note_snapshot_written(6);  // the equilibration's
             note_snapshot_written(4);  // the annealing's
             // The Snapshots stage covers the 4 annealing snapshots; 5 and 6 are not optimised and
             // keep their equilibration description.
             set_run_stage(RunStage::Snapshots, 4);
             note_snapshot_optimised(1, true);
             // A false result marks 2 as failed, so it is named as unoptimised with the failure
             // given; 4, never reported, stays an unoptimised snapshot of the dynamics.
             note_snapshot_optimised(2, false);
             note_snapshot_optimised(3, true);
         },
         "scoord.0 is the optimised input, scoord.1 an optimised snapshot of the dynamics, "
         "scoord.2 an unoptimised snapshot (its optimisation failed), scoord.3 an optimised "
         "snapshot of the dynamics, scoord.4 an unoptimised snapshot of the dynamics and scoord.5 "
         "to scoord.6 unoptimised snapshots of the equilibration"},
        {"collecting: the failed one and the equilibration's stay",
         [] {
             make_files(0, 6);
             set_run_stage(RunStage::Dynamics);
             note_snapshot_written(6);
             set_run_stage(RunStage::Snapshots, 4);
             for (int t = 1; t <= 4; ++t) {
                 note_snapshot_optimised(t, t != 2);
             }
             // The files already read (0, 1 and 3) are removed below; the failed 2 and the
             // equilibration's 5 to 6 stay, and 4 keeps its optimised description.
             set_run_stage(RunStage::Collecting, 4);
             for (const char* read : {"scoord.0", "scoord.1", "scoord.3"}) {
                 fs::remove(read);
             }
         },
         "scoord.2 is an unoptimised snapshot (its optimisation failed), scoord.4 an optimised "
         "snapshot of the dynamics and scoord.5 to scoord.6 unoptimised snapshots of the "
         "equilibration"},
        {"collecting, all removed",
         [] { set_run_stage(RunStage::Collecting, 4); },
         "no structure file is left"},
        {"conformers not written yet",
         [] { set_run_stage(RunStage::Writing, 5); },
         "the conformers were not written yet"},
        {"conformers being written",
         [] {
             make_files(1, 2);
             set_run_stage(RunStage::Writing, 5);
             // Progress 2 of 5: the two files on disk are the first two conformers; the next case
             // checks the singular wording for progress 1.
             note_stage_progress(2);
         },
         "scoord.1 to scoord.2 are the first 2 of the 5 conformers, in energy order"},
        {"the first conformer",
         [] {
             make_files(1, 1);
             set_run_stage(RunStage::Writing, 5);
             note_stage_progress(1);
         },
         "scoord.1 is the first of the 5 conformers, in energy order"},
        {"all conformers",
         [] {
             make_files(1, 3);
             set_run_stage(RunStage::Written, 3);
         },
         "scoord.1 to scoord.3 are the conformers, in energy order"},
        {"refinement",
         [] {
             make_files(1, 1);
             set_run_stage(RunStage::Refining, 1);
         },
         "scoord.1 is the only force-field conformer"},
        {"refined ones replacing force-field ones",
         [] {
             make_files(1, 4);
             set_run_stage(RunStage::WritingRefined, 4);
             // Two of four refined: the files above the progress still hold force-field
             // conformers.
             note_stage_progress(2);
         },
         "scoord.1 to scoord.2 are refined conformers and scoord.3 to scoord.4 still force-field "
         "conformers"},
        {"force-field ones above the refined being removed",
         [] {
             make_files(1, 3);
             // The stage counts 4 but only three files exist, so the note names only what is there
             // and 4 is not mentioned.
             set_run_stage(RunStage::WritingRefined, 4);
             note_stage_progress(2);
         },
         "scoord.1 to scoord.2 are refined conformers and scoord.3 still a force-field conformer"},
        {"refined",
         [] {
             make_files(1, 2);
             set_run_stage(RunStage::Refined, 2);
         },
         "scoord.1 to scoord.2 are the refined conformers, in energy order"},
    };
    // Each case runs in its own scratch directory, and the note and the stop line must name the
    // same files.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        make_files(0, c.earlier);
        begin_run_notes();
        reserve_stage_notes(8);
        c.run();
        EXPECT_EQ(c.note, structure_files_note());
        EXPECT_EQ("kevra: stopped by SIGTERM; " + c.note + "\n", stop_line());
    }
}

}  // namespace
}  // namespace kevra
