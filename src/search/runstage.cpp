// The stage of a kevra run and what its structure files hold, said by the
// stop handler without allocating.
#include "search/runstage.hpp"

#include <fcntl.h>     // for AT_FDCWD, AT_SYMLINK_NOFOLLOW
#include <sys/stat.h>  // for fstatat, S_ISREG
#include <unistd.h>    // for write, STDERR_FILENO

#include <algorithm>     // for sort, max
#include <atomic>        // for atomic
#include <filesystem>    // for directory_iterator
#include <memory>        // for unique_ptr
#include <string_view>   // for string_view
#include <system_error>  // for error_code
#include <utility>       // for pair
#include <vector>        // for vector

#include "common/error.hpp"        // for FileError, errno_text
#include "common/fixedtext.hpp"    // for FixedText
#include "common/stdoutput.hpp"    // for StandardOutput
#include "common/stopsignals.hpp"  // for signal_name
#include "search/coordsave.hpp"    // for coord_outcome, CoordOutcome
#include "structio/worknames.hpp"  // for c_conformerStem, is_numbered_name

namespace kevra {

namespace {

/// What the notes say, as one whole.
struct StageState {
    RunStage stage = RunStage::Starting;
    int count = 0;      ///< the structures of the stage
    int done = 0;       ///< of those, the ones finished
    int snapshots = 0;  ///< the highest snapshot number written
};

/// Two copies: the notes fill the one not in force, then put it in force by
/// one store, so that the stop handler, which interrupts the thread making the
/// notes, always reads a whole state.
StageState g_states[2];
std::atomic<int> g_current{0};

/// Per snapshot number, whether its optimisation failed (Snapshots).
std::unique_ptr<unsigned char[]> g_failed;
int g_failedSize = 0;

/// The numbered structure files that stood there before the run: the
/// canonical numbers ("scoord.12") as ascending ranges, and the other names
/// ("scoord.012").  Set before the run's first stage.
std::vector<std::pair<long long, long long>> g_earlier;
std::vector<std::string> g_earlierOthers;

static_assert(std::atomic<int>::is_always_lock_free, "the stop handler reads it");

StageState current() noexcept { return g_states[g_current.load()]; }

void publish(const StageState& s) noexcept {
    const int next = 1 - g_current.load();
    g_states[next] = s;
    g_current.store(next);
}

/// What one structure file holds.
enum class Kind {
    None,            ///< nothing the run wrote
    Input,           ///< the optimised input
    Unoptimised,     ///< a snapshot of the dynamics, not optimised yet
    Optimised,       ///< an optimised snapshot
    Failed,          ///< a snapshot whose optimisation failed
    Equilibration,   ///< a snapshot of the equilibration above the annealing's
    FirstConformers, ///< conformers written so far, in energy order
    Conformers,      ///< all the conformers
    ForceField,      ///< all the force-field conformers
    Refined,         ///< refined conformers written so far
    StillForceField, ///< force-field conformers not yet replaced
    AllRefined,      ///< all the refined conformers
    Earlier,         ///< a file that stood there before the run
};

/// What the run has put into "scoord.<n>" by the state `s`.
Kind kind_of(long long n, const StageState& s) noexcept {
    switch (s.stage) {
    case RunStage::Starting:
    case RunStage::SetUp: return Kind::None;
    case RunStage::Dynamics:
        return n == 0 ? Kind::Input : n <= s.snapshots ? Kind::Unoptimised : Kind::None;
    case RunStage::Snapshots:
    case RunStage::Collecting: {
        const int done = s.stage == RunStage::Collecting ? s.count : s.done;
        if (n == 0) {
            return Kind::Input;
        }
        if (n <= done) {
            return n < g_failedSize && g_failed[static_cast<std::size_t>(n)] != 0 ? Kind::Failed
                                                                                  : Kind::Optimised;
        }
        return n <= s.count ? Kind::Unoptimised : n <= s.snapshots ? Kind::Equilibration : Kind::None;
    }
    case RunStage::Writing: return n >= 1 && n <= s.done ? Kind::FirstConformers : Kind::None;
    case RunStage::Written: return n >= 1 && n <= s.count ? Kind::Conformers : Kind::None;
    case RunStage::Refining: return n >= 1 && n <= s.count ? Kind::ForceField : Kind::None;
    case RunStage::WritingRefined:
        return n < 1 ? Kind::None
               : n <= s.done  ? Kind::Refined
               : n <= s.count ? Kind::StillForceField
                              : Kind::None;
    case RunStage::Refined: return n >= 1 && n <= s.count ? Kind::AllRefined : Kind::None;
    }
    return Kind::None;
}

/// The highest file number the run may have written by the state `s`; -1
/// before the first.
long long highest_written(const StageState& s) noexcept {
    switch (s.stage) {
    case RunStage::Starting:
    case RunStage::SetUp: return -1;
    case RunStage::Dynamics:
    case RunStage::Snapshots:
    case RunStage::Collecting: return std::max(s.snapshots, s.count);
    default: return s.count;
    }
}

/// Whether a regular file stands at `name`.  Async-signal-safe.
bool regular_file_at(const char* name) noexcept {
    struct stat st {};
    return ::fstatat(AT_FDCWD, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

bool structure_file_there(long long n) noexcept {
    FixedText<40> name;
    name << c_conformerStem << n;
    return regular_file_at(name.c_str());
}

constexpr std::size_t c_lineCapacity = 65536;
/// The most one item of the line takes, with the end of the line.
constexpr std::size_t c_itemRoom = 512;
using Line = FixedText<c_lineCapacity>;

/// The line of the stop report, and of the note after an error: made on
/// the main thread, which a stop ends.
Line g_line;

/// A range of files of one kind, or one file by name.
struct Item {
    long long first = 0;
    long long last = 0;
    Kind kind = Kind::None;
    const char* name = nullptr;  ///< a name that is no canonical number
};

/// Says items one after the other as "a, b, c and d", each a range of files
/// with what it holds; the first (and each one from an earlier run) with its
/// verb.  Consecutive files of one kind make one range.
class ItemList {
public:
    /// `lead` goes before the first item.
    ItemList(Line& line, const StageState& s, const char* lead) : line_(line), s_(s), lead_(lead) {}

    /// File `n` holds `kind` (Kind::None: it is not there).
    void file(long long n, Kind kind) noexcept {
        if (has_ && pending_.name == nullptr && pending_.kind == kind && pending_.last + 1 == n) {
            pending_.last = n;
            return;
        }
        if (kind == Kind::None) {
            return;
        }
        push({n, n, kind, nullptr});
    }
    /// A file of an earlier run that has a name of its own.
    void named(const char* name) noexcept { push({0, 0, Kind::Earlier, name}); }
    /// Says the last item.
    void finish() noexcept {
        if (has_) {
            say(pending_, said_ > 0 ? " and " : lead_);
            has_ = false;
        }
    }
    int items() const noexcept { return said_ + (has_ ? 1 : 0); }

private:
    void push(const Item& item) noexcept {
        if (has_) {
            say(pending_, said_ > 0 ? ", " : lead_);
        }
        pending_ = item;
        has_ = true;
    }

    void say(const Item& it, const char* separator) noexcept {
        // Room is kept for the end of the line; a directory of more files
        // than fit says so.
        if (cut_ || line_.size() + c_itemRoom > c_lineCapacity) {
            if (!cut_) {
                line_ << " and more scoord.N files than this line can name";
            }
            cut_ = true;
            return;
        }
        line_ << separator;
        const bool one = it.name != nullptr || it.first == it.last;
        if (it.name != nullptr) {
            line_ << it.name;
        } else {
            line_ << c_conformerStem << it.first;
            if (!one) {
                line_ << " to " << c_conformerStem << it.last;
            }
        }
        if (said_ == 0 || it.kind == Kind::Earlier) {
            line_ << (one ? " is " : " are ");
        } else {
            line_ << " ";
        }
        line_ << phrase(it, one);
        ++said_;
    }

    const char* phrase(const Item& it, bool one) noexcept {
        switch (it.kind) {
        case Kind::None: return "";
        case Kind::Input: return "the optimised input";
        case Kind::Unoptimised:
            return one ? "an unoptimised snapshot of the dynamics"
                       : "unoptimised snapshots of the dynamics";
        case Kind::Optimised:
            return one ? "an optimised snapshot of the dynamics" : "optimised snapshots of the dynamics";
        case Kind::Failed:
            return one ? "an unoptimised snapshot (its optimisation failed)"
                       : "unoptimised snapshots (their optimisation failed)";
        case Kind::Equilibration:
            return one ? "an unoptimised snapshot of the equilibration"
                       : "unoptimised snapshots of the equilibration";
        case Kind::FirstConformers:
            if (it.first == 1) {
                line_ << "the first";
                if (!one) {
                    line_ << " " << it.last;
                }
            } else {
                line_ << (one ? "conformer " : "conformers ") << it.first;
                if (!one) {
                    line_ << " to " << it.last;
                }
            }
            line_ << " of the " << s_.count;
            return it.first == 1 ? " conformers, in energy order" : ", in energy order";
        case Kind::Conformers: return one ? "the only conformer" : "the conformers, in energy order";
        case Kind::ForceField:
            return one ? "the only force-field conformer"
                       : "the force-field conformers, in energy order";
        case Kind::Refined: return one ? "a refined conformer" : "refined conformers";
        case Kind::StillForceField:
            return one ? "still a force-field conformer" : "still force-field conformers";
        case Kind::AllRefined:
            return one ? "the only refined conformer" : "the refined conformers, in energy order";
        case Kind::Earlier: return "from an earlier run";
        }
        return "";
    }

    Line& line_;
    const StageState& s_;
    const char* lead_;
    Item pending_;
    bool has_ = false;
    int said_ = 0;
    bool cut_ = false;
};

/// What the scoord.N files hold by the state `s`, after "; ".  Only files
/// that are there are named.  Async-signal-safe.
void describe_files(Line& line, const StageState& s) noexcept {
    if (s.stage == RunStage::Starting) {
        return;
    }
    line << "; ";
    // Where the run has nothing of its own there yet, that comes first.
    const char* nothing_yet = s.stage == RunStage::SetUp ? "no structure file was written yet"
                              : s.stage == RunStage::Writing && s.done == 0
                                  ? "the conformers were not written yet"
                                  : nullptr;
    if (nothing_yet != nullptr) {
        line << nothing_yet;
    }
    ItemList list(line, s, nothing_yet != nullptr ? "; " : "");
    auto visit = [&](long long n) {
        if (!structure_file_there(n)) {
            list.file(n, Kind::None);
            return;
        }
        const Kind kind = kind_of(n, s);
        list.file(n, kind == Kind::None ? Kind::Earlier : kind);
    };
    const long long top = highest_written(s);
    for (long long n = 0; n <= top; ++n) {
        visit(n);
    }
    for (const auto& [first, last] : g_earlier) {
        for (long long n = std::max(first, top + 1); n <= last; ++n) {
            visit(n);
        }
    }
    for (const std::string& name : g_earlierOthers) {
        if (regular_file_at(name.c_str())) {
            list.named(name.c_str());
        }
    }
    list.finish();
    if (nothing_yet == nullptr && list.items() == 0) {
        line << "no structure file is left";
    }
}

}  // namespace

void begin_run_notes() {
    std::vector<long long> numbers;
    std::vector<std::string> others;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!is_numbered_name(name, c_conformerStem)) {
            continue;
        }
        const std::string_view digits = std::string_view(name).substr(std::string_view(c_conformerStem).size());
        if ((digits.size() > 1 && digits.front() == '0') || digits.size() > 18) {
            others.push_back(name);
            continue;
        }
        long long n = 0;
        for (const char c : digits) {
            n = n * 10 + (c - '0');
        }
        numbers.push_back(n);
    }
    if (ec) {
        throw FileError(std::string("the working directory cannot be listed (") +
                        errno_text(ec.value()) + ")");
    }
    std::sort(numbers.begin(), numbers.end());
    std::sort(others.begin(), others.end());
    std::vector<std::pair<long long, long long>> ranges;
    for (const long long n : numbers) {
        if (!ranges.empty() && ranges.back().second + 1 == n) {
            ranges.back().second = n;
        } else {
            ranges.emplace_back(n, n);
        }
    }
    // Not yet read by a stop: the stage is still Starting.
    publish(StageState{});
    g_earlier = std::move(ranges);
    g_earlierOthers = std::move(others);
    publish(StageState{RunStage::SetUp, 0, 0, 0});
}

void reserve_stage_notes(int nopt) {
    g_failed = std::make_unique<unsigned char[]>(static_cast<std::size_t>(nopt) + 1);
    g_failedSize = nopt + 1;
}

void set_run_stage(RunStage stage, int count) noexcept {
    StageState s = current();
    s.stage = stage;
    s.count = count;
    s.done = 0;
    publish(s);
}

void note_stage_progress(int done) noexcept {
    StageState s = current();
    s.done = done;
    publish(s);
}

void note_snapshot_optimised(int t, bool converged) noexcept {
    if (t >= 0 && t < g_failedSize) {
        g_failed[static_cast<std::size_t>(t)] = converged ? 0 : 1;
    }
    note_stage_progress(t);
}

void note_snapshot_written(int number) noexcept {
    StageState s = current();
    if (number > s.snapshots) {
        s.snapshots = number;
        publish(s);
    }
}

RunStage run_stage() noexcept { return current().stage; }

void say_stop(int sig) noexcept {
    StandardOutput::end_line_on_stop();
    g_line.clear();
    g_line << "kevra: stopped by " << signal_name(sig).text;
    if (coord_outcome() == CoordOutcome::Back) {
        g_line << "; coord is back";
    }
    describe_files(g_line, current());
    g_line << "\n";
    [[maybe_unused]] const ssize_t w = ::write(STDERR_FILENO, g_line.data(), g_line.size());
}

std::string structure_files_note() {
    const StageState s = current();
    if (s.stage == RunStage::Starting || s.stage == RunStage::SetUp) {
        return "";
    }
    g_line.clear();
    describe_files(g_line, s);
    return std::string(g_line.data() + 2, g_line.size() - 2);  // after "; "
}

}  // namespace kevra
