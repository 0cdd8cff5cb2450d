// The gradient path of a force field on several threads, bit for bit the
// serial result.
#pragma once

#include <atomic>   // for atomic
#include <cstddef>  // for size_t
#include <cstdint>  // for uint32_t
#include <vector>   // for vector

#include "common/pathchooser.hpp"    // for PathChooser
#include "common/threadteam.hpp"     // for ThreadTeam
#include "ffenergy/bondedterms.hpp"  // for BondedPicks
#include "ffenergy/forcefield.hpp"   // for ForceField
#include "ffenergy/termsinks.hpp"    // for PickedTerm

namespace kevra {

/// Evaluates the gradient path of a ForceField with a thread team, with the
/// energy and every gradient component the numbers of the serial path.
///
/// The atoms are divided into units (neighbours in the bond graph together),
/// one per member that computes.  Each bonded term is computed once, by the
/// unit that owns most of its atoms, into slots; each pair is computed by the
/// units that own its atoms (a pair between two units by both, which costs
/// less than moving its increments between processors), and the increments
/// of the unit's own atoms are listed in the serial order.  Then each unit
/// adds up its atoms' gradients, every atom with exactly the additions of the
/// serial loop in the same order: its bonded slots (once the units that
/// computed them are done), then its pair increments.  Each term's energies
/// are stored once, in slots in the serial order, and added up in the serial
/// order (the bonded terms, the pairs, the hydrogen and halogen bonds) by the
/// calling thread.  The hydrogen- and halogen-bond terms, few and last in the
/// order, run on the calling thread once the units are done.
///
/// The energies need not hold up the dynamics: gradient() returns with the
/// gradient, and the energy of that evaluation is added up while the next
/// one runs (previous_energy()), or at once by last_energy().  A member
/// takes its own unit first, then any unit nobody has started, so a member
/// that comes late, or is not scheduled on a busy machine, holds nobody up.
///
/// The team pays only while its members get processors: each gradient()
/// goes to the team or to the serial path as a PathChooser decides from
/// the time trial blocks of steps take each way, so a run on a machine that
/// other work keeps busy goes on at the speed of one thread.  Both ways give
/// the same numbers, so the choice never shows in a result.
///
/// Built once per molecule and team; an evaluation allocates nothing.  A
/// force field with restraints, or a team of one, is evaluated serially.
class ForceTeam {
public:
    /// `ff` and `team` must outlive the ForceTeam; `choice` sets the trials
    /// of the run-time choice (or, for tests, a fixed alternation).
    ForceTeam(const ForceField& ff, ThreadTeam& team,
              const PathChoice& choice = PathChoice{});
    ForceTeam(const ForceTeam&) = delete;
    ForceTeam& operator=(const ForceTeam&) = delete;
    /// Waits until no member is inside an evaluation.
    ~ForceTeam();

    /// The same as ff.energy_gradient(xyz, e, g).
    void energy_gradient(const double* xyz, double& e, double* g);

    /// Work of the calling thread's own, done while the team computes.  It
    /// must not throw, and may read xyz and previous_energy() but nothing
    /// the evaluation writes.
    struct SideWork {
        void (*run)(void* context);
        void* context;
    };

    /// The gradient at xyz (Hartree/Bohr, 3 * nat) into g, complete on
    /// return; the energy of this evaluation is added up later.  `side`
    /// (null: none) runs on the calling thread during the evaluation, once
    /// previous_energy() holds the energy of the evaluation before.
    void gradient(const double* xyz, double* g, const SideWork* side = nullptr);
    /// The energy (Hartree) of the evaluation before the last gradient().
    double previous_energy() const { return previous_; }
    /// The energy (Hartree) of the last gradient().
    double last_energy();

    /// Number of atoms from which a team evaluation is faster than the serial
    /// one (measured; below it the synchronisation costs more than it saves).
    static constexpr int c_minAtoms = 16;

private:
    /// The atoms one member looks after and what it needs for them.
    struct Unit {
        std::vector<int> atoms;           ///< its atoms (0-based), ascending
        std::vector<unsigned char> mine;  ///< per coordinate: 1 for its atoms
        detail::BondedPicks bonded;       ///< bonded terms it computes
        std::vector<int> links;           ///< links its angles and torsions use
        std::vector<double> lf;           ///< their damping factors (2 per link)
        std::vector<detail::PickedTerm> pairs;    ///< pairs touching its atoms
        std::vector<std::size_t> seg_pair;  ///< pair segment s: pairs seg_pair[s] .. seg_pair[s+1]-1
        std::vector<std::size_t> seg_list;  ///< its increments start at list[seg_list[s]]
        std::vector<detail::AtomIncrement> list;  ///< the pairs' increments of its atoms
        std::vector<int> after;           ///< other units whose bonded slots it adds up
        std::vector<double> g;            ///< its gradient (3 * nat, its atoms used)
    };
    /// A task of a unit (0: its bonded terms, 1 + s: its pair segment s), on a
    /// cache line of its own: the evaluation it was last done for, and for a
    /// segment the increments it listed.
    struct alignas(64) TaskState {
        std::atomic<std::uint32_t> done{0};
        std::size_t used = 0;
    };
    /// The tasks of a unit not yet taken: evaluation in the high 32 bits,
    /// then front and back (16 bits each).  Its member takes from the front,
    /// the others from the back.
    struct alignas(64) Queue {
        std::atomic<std::uint64_t> word{0};
    };
    /// The adding up of a unit's gradient: the evaluation it was last taken
    /// for and the one it was last done for.
    struct alignas(64) FoldState {
        std::atomic<std::uint32_t> taken{0};
        std::atomic<std::uint32_t> done{0};
    };

    static void job(void* self, int member);
    /// Takes the next task of unit u for evaluation gen (from the front or
    /// the back) into `task`; false when none is left or gen is over.
    bool take_task(int u, std::uint32_t gen, bool front, int& task);
    /// Task `task` of unit u: its bonded terms into the slots, or one segment
    /// of its pairs into its list.
    void run_task(int u, int task, double* ebuf, std::uint32_t gen);
    /// Unit u's atoms' gradients into the output, once its tasks and the
    /// bonded tasks of the units in `after` are done.
    void fold_unit(int u, std::uint32_t gen);
    /// Adds up the energies of the evaluation whose slots are in ebuf.
    double add_energies(const double* ebuf) const;

    const ForceField& ff_;
    ThreadTeam& team_;
    bool serial_;
    PathChooser chooser_;
    int first_owner_ = 0;  ///< member that owns unit 0 (member 0 owns none when it is 1)
    std::vector<Unit> units_;
    int ntasks_ = 0;                  ///< tasks per unit
    std::vector<TaskState> tasks_;    ///< unit u's task k at [u * ntasks_ + k]
    std::vector<Queue> queues_;       ///< per unit
    std::vector<FoldState> folds_;    ///< per unit
    std::vector<double> gslots_;   ///< gradient slots of the bonded terms, 3 each
    std::vector<int> use_start_;   ///< bonded uses of atom a: use_[use_start_[a] .. use_start_[a+1]-1]
    std::vector<int> use_;         ///< 2 * slot + 1 when subtracted, in the serial order
    /// Energy slots, each unit's in a stretch of its own, then the hydrogen
    /// and halogen bonds; two sets, one for the evaluation running and one
    /// for the one before, whose energy is still being added up.
    std::vector<double> ebuf_[2];
    std::vector<int> eorder_;   ///< energy slots of the bonded terms, then the pairs, in the serial order
    std::size_t nebonded_ = 0;  ///< entries of eorder_ of the bonded terms
    std::size_t nepairs_ = 0;   ///< entries of eorder_ of the pairs
    std::size_t hb_slot_ = 0;   ///< first slot of the hydrogen and halogen bonds
    // The evaluation in progress.
    std::uint32_t gen_ = 0;
    std::atomic<std::uint32_t> current_{0};
    const double* xyz_ = nullptr;
    double* g_ = nullptr;
    const SideWork* side_ = nullptr;
    bool pending_ = false;  ///< the energy of evaluation gen_ is not added up yet
    bool fold_previous_ = false;  ///< member 0 adds up the energy of evaluation gen_ - 1
    double previous_ = 0.0;
    double last_ = 0.0;
};

}  // namespace kevra
