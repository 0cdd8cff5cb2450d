// Where the terms of one evaluation put their energies and gradient
// increments.  The term loops are written once, against a sink: the direct
// sink adds into the energy and the gradient as it goes (the serial
// evaluation); the sinks of a thread team store the increments and energies
// for adding up later in the serial order (ffenergy/forceteam.hpp).
//
// Every increment a term makes is a 3-vector v that one atom's gradient gets
// as g += v or g -= v, or a pair of atoms as +v/-v.
#pragma once

#include <cstring>  // for memcpy
#include <vector>   // for vector

#if defined(__x86_64__)
#include <immintrin.h>  // for _mm_stream_si32, _mm_stream_si64, _mm_sfence
#endif

namespace kevra::detail {

// The stores of a team's sinks are read by another processor (the energies
// by the one that adds them up, the increments by the one that adds up the
// atom's gradient), and written again in the next evaluation.  Written past
// the writer's cache where the machine allows, a line need not first be
// fetched back from the processor that read it, which would cost more than
// the term itself.  Such stores become visible to other threads only after
// publish_stores().

/// True where store_for_other() bypasses the writer's cache; elsewhere a
/// team evaluation pays for moving every line it writes between processors
/// and is slower than the serial path.
#if defined(__x86_64__)
inline constexpr bool c_storeBypassesCache = true;
#else
inline constexpr bool c_storeBypassesCache = false;
#endif

/// Stores v at p for another processor to read.
inline void store_for_other(double* p, double v) {
#if defined(__x86_64__)
    long long bits;
    std::memcpy(&bits, &v, sizeof bits);
    _mm_stream_si64(reinterpret_cast<long long*>(p), bits);
#else
    *p = v;
#endif
}

/// Stores v at p for another processor to read.
inline void store_for_other(int* p, int v) {
#if defined(__x86_64__)
    _mm_stream_si32(p, v);
#else
    *p = v;
#endif
}

/// Makes the stores of store_for_other() visible before the stores that
/// follow (such as the release store that announces them).
inline void publish_stores() {
#if defined(__x86_64__)
    _mm_sfence();
#endif
}

/// Adds straight into the gradient and into a running energy sum: the sum
/// of its own (e, which the caller takes back when the terms are done) or one
/// that the caller threads through by value (add_energy).
struct DirectSink {
    double e;   ///< running energy sum (Hartree)
    double* g;  ///< gradient, 3 * nat (Hartree/Bohr)

    void energy(double v) { e += v; }
    /// Adds v to a running sum held by the caller.
    double add_energy(double sum, double v) { return sum + v; }
    /// An energy term that is left out at this geometry.
    double skip_energy(double sum) { return sum; }
    void add(int a3, const double* v) {
        double* p = g + a3;
        p[0] += v[0];
        p[1] += v[1];
        p[2] += v[2];
    }
    void sub(int a3, const double* v) {
        double* p = g + a3;
        p[0] -= v[0];
        p[1] -= v[1];
        p[2] -= v[2];
    }
    /// g_i += v, g_j -= v.
    void add_sub(int i3, int j3, const double* v) {
        add(i3, v);
        sub(j3, v);
    }
    /// g_i -= v, g_j += v.
    void sub_add(int i3, int j3, const double* v) {
        sub(i3, v);
        add(j3, v);
    }
};

/// A term picked out of its list for a unit of a thread team.
struct PickedTerm {
    int index;    ///< in its list (bonds, angles, torsion records or pairs)
    int eslot;    ///< its first energy slot
    bool writer;  ///< the unit stores its energies
    int gslot;    ///< bonded terms: its first gradient slot
};

/// Stores a bonded term's increments in consecutive gradient slots (three
/// doubles each; whether a slot is added or subtracted, and to which atom,
/// is in the layout the RecordingSink learns) and its energy in its slot.
struct SlotSink {
    double* gslots;  ///< gradient slots of all bonded terms
    double* ebuf;    ///< energy slots
    double* g = nullptr;
    double* e = nullptr;

    void begin(const PickedTerm& t) {
        g = gslots + 3 * t.gslot;
        e = ebuf + t.eslot;
    }
    void energy(double v) { store_for_other(e++, v); }
    void add(int, const double* v) { put(v); }
    void sub(int, const double* v) { put(v); }
    void add_sub(int, int, const double* v) { put(v); }

private:
    void put(const double* v) {
        store_for_other(g, v[0]);
        store_for_other(g + 1, v[1]);
        store_for_other(g + 2, v[2]);
        g += 3;
    }
};

/// One gradient increment of an atom: the slot and whether it is subtracted.
struct SlotUse {
    int atom;   ///< 0-based atom
    int slot;   ///< gradient slot
    bool minus;
};

/// Learns the layout that SlotSink fills for a run of bonded terms: for
/// every increment the atom, slot and sign, in the order the serial
/// evaluation adds them.
struct RecordingSink {
    int next = 0;
    std::vector<SlotUse> uses;

    void begin(const PickedTerm& t) { next = t.gslot; }
    void energy(double) {}
    void add(int a3, const double*) { use(a3, next++, false); }
    void sub(int a3, const double*) { use(a3, next++, true); }
    void add_sub(int i3, int j3, const double*) {
        use(i3, next, false);
        use(j3, next++, true);
    }

private:
    void use(int a3, int slot, bool minus) { uses.push_back(SlotUse{a3 / 3, slot, minus}); }
};

/// An increment of one atom's gradient, the sign applied (x - v is x + (-v)).
struct AtomIncrement {
    int a3;  ///< 3 * atom
    double v[3];
};

/// Stores the increment (x, y, z) of atom a3 / 3 at p for another processor
/// to read.
inline void store_for_other(AtomIncrement* p, int a3, double x, double y, double z) {
    store_for_other(&p->a3, a3);
    store_for_other(p->v, x);
    store_for_other(p->v + 1, y);
    store_for_other(p->v + 2, z);
}

/// The pair sink of a unit: the increments of the atoms it owns are listed
/// in the order of the serial loop (the others are dropped); the energies of
/// the pairs it writes go to their slots.  An energy left out is stored as
/// -0.0, which leaves any sum it is added to as it is.
struct PairListSink {
    const unsigned char* mine;  ///< per coordinate (3 * nat): 1 for the unit's atoms
    double* ebuf;               ///< energy slots
    AtomIncrement* out;         ///< next free entry of the list
    int e = 0;
    bool writer = false;

    void begin(const PickedTerm& t) {
        e = t.eslot;
        writer = t.writer;
    }
    /// Stores v in the term's next energy slot; the sum is not kept here.
    double add_energy(double sum, double v) {
        if (writer) {
            store_for_other(ebuf + e, v);
        }
        ++e;
        return sum;
    }
    double skip_energy(double sum) { return add_energy(sum, -0.0); }
    void add_sub(int i3, int j3, const double* v) {
        put(i3, v[0], v[1], v[2]);
        put(j3, -v[0], -v[1], -v[2]);
    }
    void sub_add(int i3, int j3, const double* v) {
        put(i3, -v[0], -v[1], -v[2]);
        put(j3, v[0], v[1], v[2]);
    }

private:
    void put(int a3, double x, double y, double z) {
        if (mine[a3] != 0) {
            store_for_other(out++, a3, x, y, z);
        }
    }
};

/// The pair sink of a unit for a pair whose first atom another unit owns
/// (its second atom is the unit's own): the second atom's increments are
/// listed as PairListSink lists them; the energies are that other unit's to
/// store, so they are not even computed where nothing else needs them.
struct PairSecondAtomSink {
    AtomIncrement* out;  ///< next free entry of the list

    double add_energy(double sum, double) { return sum; }
    double skip_energy(double sum) { return sum; }
    void add_sub(int, int j3, const double* v) { put(j3, -v[0], -v[1], -v[2]); }
    void sub_add(int, int j3, const double* v) { put(j3, v[0], v[1], v[2]); }

private:
    void put(int a3, double x, double y, double z) {
        store_for_other(out++, a3, x, y, z);
    }
};

}  // namespace kevra::detail
