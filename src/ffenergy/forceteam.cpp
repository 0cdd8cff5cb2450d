// The threaded gradient path: units of atoms, each computing every term that
// touches its atoms, and the energies added up in the serial order.
#include "ffenergy/forceteam.hpp"

#include <algorithm>  // for count_if, min, sort
#include <queue>      // for queue

#include "ffenergy/pairrecords.hpp"  // for pair_picked, pair_energy_count

namespace kevra {

namespace {

// Relative costs of the terms (about nanoseconds on one core), for dividing
// the atoms into units of equal work.
constexpr double c_costBond = 45.0;
constexpr double c_costAngle = 40.0;
constexpr double c_costTorsion = 100.0;
constexpr double c_costTorsionCosine = 25.0;  ///< each cosine term of a torsion
constexpr double c_costOutOfPlane = 80.0;
constexpr double c_costPair = 20.0;
/// Pieces a unit's pairs are cut into, so that members with time to spare
/// can take some from a member that is slow.
constexpr int c_pairSegments = 3;

/// True when evaluation `a` is `b` or later (the numbers wrap around).
inline bool at_least(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(a - b) >= 0;
}

/// The atoms in the order a breadth-first walk of the bond graph meets them,
/// neighbours in ascending order, so that bonded atoms come close together.
std::vector<int> bond_graph_order(int nat, const detail::BondedTerms& bt) {
    std::vector<std::vector<int>> nb(static_cast<std::size_t>(nat));
    for (const detail::BondRec& b : bt.bonds) {
        nb[static_cast<std::size_t>(b.i3 / 3)].push_back(b.j3 / 3);
        nb[static_cast<std::size_t>(b.j3 / 3)].push_back(b.i3 / 3);
    }
    for (std::vector<int>& v : nb) {
        std::sort(v.begin(), v.end());
    }
    std::vector<int> order;
    std::vector<char> seen(static_cast<std::size_t>(nat), 0);
    for (int start = 0; start < nat; ++start) {
        if (seen[start] != 0) {
            continue;
        }
        std::queue<int> q;
        q.push(start);
        seen[start] = 1;
        while (!q.empty()) {
            const int a = q.front();
            q.pop();
            order.push_back(a);
            for (int b : nb[static_cast<std::size_t>(a)]) {
                if (seen[b] == 0) {
                    seen[b] = 1;
                    q.push(b);
                }
            }
        }
    }
    return order;
}

}  // namespace

ForceTeam::ForceTeam(const ForceField& ff, ThreadTeam& team, const PathChoice& choice)
    : ff_(ff), team_(team), serial_(team.size() < 2 || ff.input().restraints != nullptr),
      chooser_(choice) {
    if (serial_) {
        return;
    }
    const detail::BondedTerms& bt = ff.bonded_terms();
    const detail::NonbPairs& pr = ff.pair_records();
    const int nat = ff.nat();
    const std::size_t nb = bt.bonds.size();
    const std::size_t na = bt.angles.size();
    const std::size_t nt = bt.tors.size();

    // The bonded terms, each with its atoms, cost, energy slot and first
    // gradient slot (a bond fills one, an angle three, a torsion four).
    struct Bonded {
        int list;  ///< 0 bonds, 1 angles, 2 torsion records
        std::size_t index;
        std::vector<int> atoms;
        double cost;
    };
    std::vector<Bonded> terms;
    terms.reserve(nb + na + nt);
    for (std::size_t k = 0; k < nb; ++k) {
        const detail::BondRec& b = bt.bonds[k];
        terms.push_back({0, k, {b.i3 / 3, b.j3 / 3}, c_costBond});
    }
    for (std::size_t k = 0; k < na; ++k) {
        const detail::AngleRec& a = bt.angles[k];
        terms.push_back({1, k, {a.c3 / 3, a.a3 / 3, a.b3 / 3}, c_costAngle});
    }
    for (std::size_t k = 0; k < nt; ++k) {
        const detail::TorsRec& r = bt.tors[k];
        terms.push_back({2, k, {r.i3 / 3, r.j3 / 3, r.k3 / 3, r.l3 / 3},
                         r.oop ? c_costOutOfPlane : c_costTorsion + c_costTorsionCosine * r.m});
    }
    const int slots_of[3] = {1, 3, 4};

    // Each atom's weight: its pairs, and its share of its bonded terms.
    std::vector<double> weight(static_cast<std::size_t>(nat), 0.0);
    for (const Bonded& t : terms) {
        for (int a : t.atoms) {
            weight[a] += t.cost / static_cast<double>(t.atoms.size());
        }
    }
    for (const detail::NonbPair& p : pr.pairs) {
        weight[p.i3 / 3] += c_costPair;
        weight[p.j3 / 3] += c_costPair;
    }

    // Units: consecutive stretches of the bond-graph order of about equal
    // weight.  From three members on, the calling thread has no unit of its
    // own: it adds up the energies of the evaluation before meanwhile.
    const int size = team.size();
    const int nunits = size >= 3 ? size - 1 : size;
    first_owner_ = size - nunits;
    double total = 0.0;
    for (double w : weight) {
        total += w;
    }
    std::vector<int> unit_of(static_cast<std::size_t>(nat), 0);
    units_.resize(static_cast<std::size_t>(nunits));
    double before = 0.0;
    for (int a : bond_graph_order(nat, bt)) {
        // The unit whose share of the total the middle of this atom falls in.
        const double mid = before + 0.5 * weight[a];
        const int u = std::min(nunits - 1, static_cast<int>(mid / total * nunits));
        unit_of[a] = u;
        units_[static_cast<std::size_t>(u)].atoms.push_back(a);
        before += weight[a];
    }

    // Each bonded term goes to the unit that owns most of its atoms (the
    // first atom's unit when that is a tie).
    std::vector<int> computed_by(terms.size());
    for (std::size_t k = 0; k < terms.size(); ++k) {
        const Bonded& t = terms[k];
        int best = unit_of[t.atoms[0]];
        int most = 0;
        for (int a : t.atoms) {
            const int n = static_cast<int>(
                std::count_if(t.atoms.begin(), t.atoms.end(),
                              [&](int b) { return unit_of[b] == unit_of[a]; }));
            if (n > most) {
                most = n;
                best = unit_of[a];
            }
        }
        computed_by[k] = best;
    }
    auto writer_of_pair = [&](const detail::NonbPair& p) { return unit_of[p.i3 / 3]; };

    // Slots.  Each unit writes a stretch of its own, its terms in list
    // order, apart from the next by a cache line, so that no two processors
    // write the same line.  eorder_ holds the energy slots in the serial order.
    constexpr int c_gapSlots = 3;    // 72 bytes of gradient slots
    constexpr int c_gapEnergies = 8;  // 64 bytes of energies
    nebonded_ = terms.size();
    std::vector<int> gslot(terms.size()), eslot(terms.size()), pair_slot(pr.size());
    int gcursor = 0;
    int ecursor = 0;
    for (int u = 0; u < nunits; ++u) {
        for (std::size_t k = 0; k < terms.size(); ++k) {
            if (computed_by[k] == u) {
                gslot[k] = gcursor;
                gcursor += slots_of[terms[k].list];
                eslot[k] = ecursor++;
            }
        }
        for (std::size_t k = 0; k < pr.size(); ++k) {
            if (writer_of_pair(pr.pairs[k]) == u) {
                pair_slot[k] = ecursor;
                ecursor += detail::pair_energy_count(pr.pairs[k]);
            }
        }
        gcursor += c_gapSlots;
        ecursor += c_gapEnergies;
    }
    hb_slot_ = static_cast<std::size_t>(ecursor);
    const std::size_t nhb = static_cast<std::size_t>(ff.input().ff->nhb);
    ebuf_[0].assign(hb_slot_ + nhb, 0.0);
    ebuf_[1].assign(hb_slot_ + nhb, 0.0);
    gslots_.assign(3 * static_cast<std::size_t>(gcursor), 0.0);
    eorder_.clear();
    for (std::size_t k = 0; k < terms.size(); ++k) {
        eorder_.push_back(eslot[k]);
    }
    for (std::size_t k = 0; k < pr.size(); ++k) {
        for (int n = 0; n < detail::pair_energy_count(pr.pairs[k]); ++n) {
            eorder_.push_back(pair_slot[k] + n);
        }
    }
    nepairs_ = eorder_.size() - nebonded_;

    detail::BondedPicks all;
    std::vector<detail::BondedPicks> picks(static_cast<std::size_t>(nunits));
    for (std::size_t k = 0; k < terms.size(); ++k) {
        const Bonded& t = terms[k];
        const detail::PickedTerm pt{static_cast<int>(t.index), eslot[k], true, gslot[k]};
        std::vector<detail::PickedTerm>* lists[3] = {&all.bonds, &all.angles, &all.tors};
        lists[t.list]->push_back(pt);
        detail::BondedPicks& mine = picks[static_cast<std::size_t>(computed_by[k])];
        std::vector<detail::PickedTerm>* own[3] = {&mine.bonds, &mine.angles, &mine.tors};
        own[t.list]->push_back(pt);
    }

    // Every atom's bonded increments in the serial order.  The layout does
    // not depend on the geometry, so any coordinates will do here.
    const std::vector<double> zeros(3 * static_cast<std::size_t>(nat), 0.0);
    const std::vector<double> no_damping(2 * bt.links.size(), 1.0);
    detail::RecordingSink layout;
    detail::bonded_picked(bt, no_damping.data(), zeros.data(), all, layout);
    use_start_.assign(static_cast<std::size_t>(nat) + 1, 0);
    for (const detail::SlotUse& u : layout.uses) {
        ++use_start_[u.atom + 1];
    }
    for (int a = 0; a < nat; ++a) {
        use_start_[a + 1] += use_start_[a];
    }
    use_.assign(layout.uses.size(), 0);
    std::vector<int> next(use_start_.begin(), use_start_.end() - 1);
    std::vector<int> slot_unit(static_cast<std::size_t>(gcursor), -1);
    for (std::size_t k = 0; k < terms.size(); ++k) {
        for (int sl = 0; sl < slots_of[terms[k].list]; ++sl) {
            slot_unit[static_cast<std::size_t>(gslot[k] + sl)] = computed_by[k];
        }
    }
    for (const detail::SlotUse& u : layout.uses) {
        use_[next[u.atom]++] = 2 * u.slot + (u.minus ? 1 : 0);
    }

    for (int u = 0; u < nunits; ++u) {
        Unit& un = units_[static_cast<std::size_t>(u)];
        std::sort(un.atoms.begin(), un.atoms.end());
        un.mine.assign(3 * static_cast<std::size_t>(nat), 0);
        std::vector<char> after(static_cast<std::size_t>(nunits), 0);
        for (int a : un.atoms) {
            un.mine[3 * static_cast<std::size_t>(a)] = 1;
            for (int k = use_start_[a]; k < use_start_[a + 1]; ++k) {
                after[static_cast<std::size_t>(slot_unit[static_cast<std::size_t>(use_[k] >> 1)])] = 1;
            }
        }
        for (int v = 0; v < nunits; ++v) {
            if (v != u && after[v] != 0) {
                un.after.push_back(v);
            }
        }
        un.bonded = std::move(picks[static_cast<std::size_t>(u)]);
        un.links = detail::links_used(bt, un.bonded);
        un.lf.assign(2 * bt.links.size(), 0.0);
        // Every pair with one of its atoms; it stores the energies of those
        // whose first atom is its own.  The list has room for every increment
        // of its atoms, each segment its own stretch.
        std::vector<std::size_t> room;
        for (std::size_t k = 0; k < pr.size(); ++k) {
            const detail::NonbPair& p = pr.pairs[k];
            const bool own_i = unit_of[p.i3 / 3] == u;
            const bool own_j = unit_of[p.j3 / 3] == u;
            if (own_i || own_j) {
                un.pairs.push_back(detail::PickedTerm{static_cast<int>(k), pair_slot[k], own_i, 0});
                room.push_back(static_cast<std::size_t>((own_i ? 1 : 0) + (own_j ? 1 : 0)) *
                               static_cast<std::size_t>(detail::pair_energy_count(p)));
            }
        }
        std::vector<std::size_t> room_before(room.size() + 1, 0);
        for (std::size_t k = 0; k < room.size(); ++k) {
            room_before[k + 1] = room_before[k] + room[k];
        }
        un.seg_pair.resize(c_pairSegments + 1);
        un.seg_list.resize(c_pairSegments + 1);
        for (std::size_t seg = 0; seg <= c_pairSegments; ++seg) {
            un.seg_pair[seg] = seg * un.pairs.size() / c_pairSegments;
            un.seg_list[seg] = room_before[un.seg_pair[seg]];
        }
        const std::size_t filled = room_before.back();
        un.list.resize(filled);
        un.g.assign(3 * static_cast<std::size_t>(nat), 0.0);
    }
    ntasks_ = 1 + c_pairSegments;
    tasks_ = std::vector<TaskState>(static_cast<std::size_t>(nunits * ntasks_));
    queues_ = std::vector<Queue>(static_cast<std::size_t>(nunits));
    folds_ = std::vector<FoldState>(static_cast<std::size_t>(nunits));
}

ForceTeam::~ForceTeam() {
    if (!serial_) {
        team_.wait_idle();
    }
}

namespace {

/// Spins before a wait inside an evaluation sleeps: longer than the wait
/// for a member at work on a quiet machine, short against a member that is
/// not scheduled at all.  One pause instruction each (see wait_for_change):
/// about 19 us on a current x86 core.
constexpr int c_awaitSpins = 1000;

/// Returns once `word` holds `gen` (or a later evaluation), sleeping after a
/// short spin while the member that is to set it is slow to come (a busy
/// machine).
void await(const std::atomic<std::uint32_t>& word, std::uint32_t gen) {
    for (std::uint32_t w = word.load(std::memory_order_acquire); !at_least(w, gen);) {
        w = wait_for_change(word, w, c_awaitSpins);
    }
}

/// Announces that `word` holds `gen` and wakes those asleep in await().
void announce(std::atomic<std::uint32_t>& word, std::uint32_t gen) {
    word.store(gen);  // sequentially consistent: a sleeper cannot miss it
    word.notify_all();
}

}  // namespace

bool ForceTeam::take_task(int u, std::uint32_t gen, bool front, int& task) {
    Queue& q = queues_[static_cast<std::size_t>(u)];
    std::uint64_t w = q.word.load(std::memory_order_acquire);
    for (;;) {
        if (static_cast<std::uint32_t>(w >> 32) != gen) {
            return false;  // that evaluation is over
        }
        const auto lo = static_cast<int>(w >> 16 & 0xffff);
        const auto hi = static_cast<int>(w & 0xffff);
        if (lo >= hi) {
            return false;
        }
        const std::uint64_t next = front ? w + (std::uint64_t{1} << 16) : w - 1;
        if (q.word.compare_exchange_weak(w, next, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
            task = front ? lo : hi - 1;
            return true;
        }
    }
}

void ForceTeam::run_task(int u, int task, double* ebuf, std::uint32_t gen) {
    Unit& un = units_[static_cast<std::size_t>(u)];
    TaskState& st = tasks_[static_cast<std::size_t>(u * ntasks_ + task)];
    if (task == 0) {
        const detail::BondedTerms& bt = ff_.bonded_terms();
        double* lf = un.lf.data();
        for (int id : un.links) {
            detail::damp_link(bt.links[static_cast<std::size_t>(id)], xyz_, lf + 2 * id);
        }
        detail::SlotSink slots{gslots_.data(), ebuf};
        detail::bonded_picked(bt, lf, xyz_, un.bonded, slots);
    } else {
        const std::size_t seg = static_cast<std::size_t>(task - 1);
        detail::AtomIncrement* first = un.list.data() + un.seg_list[seg];
        detail::PairListSink pairs{un.mine.data(), ebuf, first};
        detail::pair_picked(ff_.pair_records(), xyz_, un.pairs, un.seg_pair[seg],
                            un.seg_pair[seg + 1], pairs);
        st.used = static_cast<std::size_t>(pairs.out - first);
    }
    detail::publish_stores();
    announce(st.done, gen);
}

void ForceTeam::fold_unit(int u, std::uint32_t gen) {
    Unit& un = units_[static_cast<std::size_t>(u)];
    for (int k = 0; k < ntasks_; ++k) {
        await(tasks_[static_cast<std::size_t>(u * ntasks_ + k)].done, gen);
    }
    for (int v : un.after) {
        await(tasks_[static_cast<std::size_t>(v * ntasks_)].done, gen);
    }
    // Each atom: its bonded slots in order, then its pair increments in
    // order; x - v is x + (-1 * v) exactly.
    static constexpr double c_sign[2] = {1.0, -1.0};
    double* g = un.g.data();
    const double* gs = gslots_.data();
    for (int a : un.atoms) {
        double x = 0.0, y = 0.0, z = 0.0;
        for (int k = use_start_[a]; k < use_start_[a + 1]; ++k) {
            const double* v = gs + 3 * (use_[k] >> 1);
            const double sg = c_sign[use_[k] & 1];
            x = x + sg * v[0];
            y = y + sg * v[1];
            z = z + sg * v[2];
        }
        g[3 * a] = x;
        g[3 * a + 1] = y;
        g[3 * a + 2] = z;
    }
    for (int seg = 0; seg < c_pairSegments; ++seg) {
        const detail::AtomIncrement* inc = un.list.data() + un.seg_list[static_cast<std::size_t>(seg)];
        const std::size_t n = tasks_[static_cast<std::size_t>(u * ntasks_ + 1 + seg)].used;
        for (std::size_t k = 0; k < n; ++k) {
            g[inc[k].a3] += inc[k].v[0];
            g[inc[k].a3 + 1] += inc[k].v[1];
            g[inc[k].a3 + 2] += inc[k].v[2];
        }
    }
    for (int a : un.atoms) {
        g_[3 * a] = g[3 * a];
        g_[3 * a + 1] = g[3 * a + 1];
        g_[3 * a + 2] = g[3 * a + 2];
    }
}

double ForceTeam::add_energies(const double* ebuf) const {
    // The sequence of ff_eg, ff_nonb and ff_hb.
    const int* order = eorder_.data();
    double e = 0.0;
    for (std::size_t k = 0; k < nebonded_; ++k) {
        e += ebuf[order[k]];
    }
    // The team runs only without restraints, where the serial path adds an
    // erest of +0.0 after the bonded terms; adding it here too turns a sum
    // of -0.0 into +0.0 as it does there, so the energy stays bit-identical.
    const double erest = 0.0;
    e += erest;
    if (ff_.input().ff->nnci > 0) {
        double s = 0.0;
        for (std::size_t k = nebonded_; k < nebonded_ + nepairs_; ++k) {
            s = s + ebuf[order[k]];
        }
        e = e + s;
    }
    for (std::size_t k = hb_slot_; k < ebuf_[0].size(); ++k) {
        e = e + ebuf[k];  // -0.0 for a term beyond its cut-off
    }
    return e;
}


void ForceTeam::job(void* self, int member) {
    auto* t = static_cast<ForceTeam*>(self);
    const std::uint32_t gen = t->current_.load(std::memory_order_acquire);
    double* ebuf = t->ebuf_[gen & 1].data();
    if (member == 0) {
        if (t->fold_previous_) {
            t->previous_ = t->add_energies(t->ebuf_[(gen - 1) & 1].data());
        }
        if (t->side_ != nullptr) {
            t->side_->run(t->side_->context);
        }
    }
    const auto nunits = static_cast<int>(t->units_.size());
    const int own = member - t->first_owner_;  // negative: no unit of its own
    const int start = own < 0 ? 0 : own;
    // The tasks of its own unit, then those left at the back of the others.
    int task = 0;
    if (own >= 0) {
        while (t->take_task(own, gen, true, task)) {
            t->run_task(own, task, ebuf, gen);
        }
    }
    for (bool found = true; found;) {
        found = false;
        for (int k = 1; k <= nunits; ++k) {
            const int u = (start + k) % nunits;
            while (t->take_task(u, gen, false, task)) {
                t->run_task(u, task, ebuf, gen);
                found = true;
            }
        }
    }
    // The gradients: its own unit first, then any that nobody has taken.
    for (int k = 0; k < nunits; ++k) {
        const int u = (start + k) % nunits;
        FoldState& f = t->folds_[static_cast<std::size_t>(u)];
        std::uint32_t w = f.taken.load(std::memory_order_acquire);
        bool mine = false;
        while (!at_least(w, gen)) {
            if (f.taken.compare_exchange_weak(w, gen, std::memory_order_acq_rel)) {
                mine = true;
                break;
            }
        }
        if (!at_least(gen, w)) {
            return;  // late: a later evaluation has begun
        }
        if (mine) {
            t->fold_unit(u, gen);
            announce(f.done, gen);
        }
    }
    if (member != 0) {
        return;
    }
    // Every unit done; then the hydrogen and halogen bonds, in order, on the
    // finished gradient.
    for (FoldState& f : t->folds_) {
        await(f.done, gen);
    }
    const int nhb = t->ff_.input().ff->nhb;
    double* hb = ebuf + t->hb_slot_;
    for (int k = 0; k < nhb; ++k) {
        double e = -0.0;  // -0.0 + x is x: the term's own addition to e
        t->ff_.hb_term(k, t->xyz_, e, t->g_);
        hb[k] = e;
    }
}

void ForceTeam::gradient(const double* xyz, double* g, const SideWork* side) {
    if (serial_ || !chooser_.team_next()) {
        previous_ = last_energy();  // a team's pending energy added up first
        ff_.energy_gradient(xyz, last_, g);
        if (side != nullptr) {
            side->run(side->context);
        }
        return;
    }
    side_ = side;
    fold_previous_ = pending_;
    if (!pending_) {
        previous_ = last_;
    }
    xyz_ = xyz;
    g_ = g;
    ++gen_;
    const std::uint64_t all = static_cast<std::uint64_t>(gen_) << 32 |
                              static_cast<std::uint64_t>(ntasks_);
    for (Queue& q : queues_) {
        q.word.store(all, std::memory_order_relaxed);
    }
    current_.store(gen_, std::memory_order_release);
    team_.run(&ForceTeam::job, this);
    pending_ = true;
}

double ForceTeam::last_energy() {
    if (pending_) {
        last_ = add_energies(ebuf_[gen_ & 1].data());
        pending_ = false;
    }
    return last_;
}

void ForceTeam::energy_gradient(const double* xyz, double& e, double* g) {
    gradient(xyz, g);
    e = last_energy();
}

}  // namespace kevra
