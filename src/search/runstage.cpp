// The stage of a kevra run and what its structure files hold, said by the
// stop handler without allocating.
#include "search/runstage.hpp"

#include <unistd.h>  // for write, STDERR_FILENO

#include <atomic>   // for atomic
#include <cstddef>  // for size_t

#include "common/stdoutput.hpp"    // for StandardOutput
#include "common/stopsignals.hpp"  // for signal_name
#include "search/coordsave.hpp"    // for coord_outcome, CoordOutcome

namespace kevra {

namespace {

std::atomic<int> g_stage{static_cast<int>(RunStage::Starting)};
std::atomic<int> g_count{0};      ///< the structures of the stage
std::atomic<int> g_done{0};       ///< of those, the ones finished
std::atomic<int> g_snapshots{0};  ///< the highest snapshot number written

static_assert(std::atomic<int>::is_always_lock_free, "the stop handler reads these atomics");

/// A line put together in place; what does not fit is cut off.
class Line {
public:
    Line& operator<<(const char* text) noexcept {
        for (const char* p = text; *p != '\0' && used_ < sizeof buf_; ++p) {
            buf_[used_++] = *p;
        }
        return *this;
    }
    Line& operator<<(int v) noexcept {
        char digits[12];
        int k = 0;
        unsigned u = v < 0 ? 0u : static_cast<unsigned>(v);
        do {
            digits[k++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        while (k > 0 && used_ < sizeof buf_) {
            buf_[used_++] = digits[--k];
        }
        return *this;
    }
    const char* data() const noexcept { return buf_; }
    std::size_t size() const noexcept { return used_; }

private:
    char buf_[512];
    std::size_t used_ = 0;
};

/// "scoord.<first>" or "scoord.<first> to scoord.<last>".
void files(Line& line, int first, int last) {
    line << "scoord." << first;
    if (last > first) {
        line << " to scoord." << last;
    }
}

/// "scoord.1 is the <kind>conformer" or "scoord.1 to scoord.<count> are the
/// <kind>conformers, in energy order".
void conformers(Line& line, int count, const char* kind) {
    files(line, 1, count);
    line << (count > 1 ? " are the " : " is the ") << kind
         << (count > 1 ? "conformers, in energy order" : "conformer");
}

/// What the scoord.N files hold in the current stage.
void describe_files(Line& line) {
    const int count = g_count.load();
    const int done = g_done.load();
    const int snapshots = g_snapshots.load();
    switch (static_cast<RunStage>(g_stage.load())) {
    case RunStage::Starting: break;
    case RunStage::SetUp: line << "; no structure file was written yet"; break;
    case RunStage::Dynamics:
        line << "; scoord.0 is the optimised input";
        if (snapshots > 0) {
            line << " and ";
            files(line, 1, snapshots);
            line << " unoptimised snapshots of the dynamics";
        }
        break;
    case RunStage::Snapshots:
        line << "; scoord.0 is the optimised input";
        if (done > 0) {
            line << ", ";
            files(line, 1, done);
            line << " optimised snapshots of the dynamics (a failed optimisation leaves its "
                    "snapshot as it was)";
        }
        if (snapshots > done) {
            line << " and ";
            files(line, done + 1, snapshots);
            line << " unoptimised snapshots";
        }
        break;
    case RunStage::Collecting:
        line << "; the scoord.N files that are left are optimised snapshots of the dynamics, "
                "unsorted";
        break;
    case RunStage::Writing:
        if (done == 0) {
            line << "; the conformers were not written yet";
        } else {
            line << "; ";
            files(line, 1, done);
            if (done > 1) {
                line << " are the first " << done;
            } else {
                line << " is the first";
            }
            line << " of the " << count << " conformers, in energy order";
        }
        break;
    case RunStage::Written:
        line << "; ";
        conformers(line, count, "");
        break;
    case RunStage::Refining:
        line << "; ";
        conformers(line, count, "force-field ");
        break;
    case RunStage::WritingRefined:
        line << "; ";
        if (done == 0) {
            line << "the force-field conformers in ";
            files(line, 1, count);
            line << " were being replaced by the refined ones";
            break;
        }
        files(line, 1, done);
        line << (done > 1 ? " are refined conformers" : " is a refined conformer");
        // The file after them may be gone: its writing was cut short.
        if (done + 2 <= count) {
            line << " and ";
            files(line, done + 2, count);
            line << (done + 2 < count ? " still force-field ones" : " still a force-field one");
        }
        break;
    case RunStage::Refined:
        line << "; ";
        conformers(line, count, "refined ");
        break;
    }
}

}  // namespace

void set_run_stage(RunStage stage, int count) noexcept {
    g_count.store(count);
    g_done.store(0);
    g_stage.store(static_cast<int>(stage));
}

void note_stage_progress(int done) noexcept { g_done.store(done); }

void note_snapshot_written(int number) noexcept {
    if (number > g_snapshots.load()) {
        g_snapshots.store(number);
    }
}

RunStage run_stage() noexcept { return static_cast<RunStage>(g_stage.load()); }

void say_stop(int sig) noexcept {
    StandardOutput::end_line_on_stop();
    Line line;
    line << "kevra: stopped by " << signal_name(sig).text;
    if (coord_outcome() == CoordOutcome::Back) {
        line << "; coord is back";
    }
    describe_files(line);
    line << "\n";
    [[maybe_unused]] const ssize_t w = ::write(STDERR_FILENO, line.data(), line.size());
}

std::string kept_conformers_note() {
    const RunStage stage = run_stage();
    if (stage != RunStage::Refining && stage != RunStage::WritingRefined) {
        return "";
    }
    Line line;
    if (stage == RunStage::Refining) {
        const int count = g_count.load();
        line << (count > 1 ? "the force-field conformers are kept in "
                           : "the force-field conformer is kept in ");
        files(line, 1, count);
    } else {
        describe_files(line);
    }
    const std::string text(line.data(), line.size());
    return text.rfind("; ", 0) == 0 ? text.substr(2) : text;
}

}  // namespace kevra
