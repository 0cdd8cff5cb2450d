#!/usr/bin/env python3
"""Writes a generic ZELTA force-field file (`solvent`) for one molecule.

The parameters written here are GENERIC: they are derived from the geometry
alone by simple rules (reference values taken from the input structure, force
constants and barriers by element class, bond-increment charges from Pauling
electronegativities).  They are NOT quantum-chemically derived and do not
reproduce any published force field.  They exist so that the conformer search
can be run and tested on example molecules; conformer energies obtained with
them are qualitative at best.

What the file holds, per rule:
  * bonds        every pair closer than 1.2 x the sum of covalent radii;
                 r0 = reference distance, k = 0.15 Hartree (0.08 for X-H),
                 exponent 6
  * angles       every pair of neighbours of an atom; theta0 = reference angle,
                 k = 0.10 Hartree (0.07 when an outer atom is hydrogen)
  * torsions     every chain i-j-k-l about a non-terminal bond j-k; threefold
                 (n = 3) about single bonds between tetrahedral centres, twofold
                 with phase pi (keeps the ring planar) about ring bonds of
                 planar centres; the barrier is shared out among the chains
  * out-of-plane one harmonic term (form selector 1) at every planar centre
                 with three neighbours, reference angle 0
  * charges      bond increments 0.3 x (chi(neighbour) - chi(atom)), summed
  * hydrogen     one term A-H...B for every hydrogen on an O or N donor A and
    bonds        every other O or N atom B
  * pairs        every atom pair four or more bonds apart: screening class 3
                 for 1-4 pairs, class 5 beyond

Usage:
  gen_zelta.py COORD > solvent       parameters for a $coord file (Bohr)
  gen_zelta.py --example NAME DIR    writes DIR/coord and DIR/solvent for a
                                     built-in example (butane, ethylene_glycol,
                                     benzyloxypentanol, dodecanediol,
                                     dotriacontanediol), built from internal
                                     coordinates
"""

import math
import os
import sys

ANGSTROM_PER_BOHR = 0.52917726

SYMBOLS = {1: "h", 6: "c", 7: "n", 8: "o", 9: "f", 16: "s", 17: "cl"}
NUMBERS = {v: k for k, v in SYMBOLS.items()}
COVALENT_RADIUS = {1: 0.32, 6: 0.75, 7: 0.71, 8: 0.64, 9: 0.60, 16: 1.04, 17: 1.00}  # Angstrom
ELECTRONEGATIVITY = {1: 2.20, 6: 2.55, 7: 3.04, 8: 3.44, 9: 3.98, 16: 2.58, 17: 3.16}


# ---------------------------------------------------------------- geometry

def sub(a, b):
    return [a[0] - b[0], a[1] - b[1], a[2] - b[2]]


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def norm(a):
    return math.sqrt(dot(a, a))


def unit(a):
    n = norm(a)
    return [a[0] / n, a[1] / n, a[2] / n]


def distance(a, b):
    return norm(sub(a, b))


def angle(a, c, b):
    """Angle a-c-b at c, radians."""
    u, v = sub(a, c), sub(b, c)
    x = dot(u, v) / (norm(u) * norm(v))
    return math.acos(max(-1.0, min(1.0, x)))


def dihedral(a, b, c, d):
    """Dihedral a-b-c-d, radians in (-pi, pi]."""
    b0, b1, b2 = sub(a, b), sub(c, b), sub(d, c)
    b1u = unit(b1)
    v = sub(b0, [dot(b0, b1u) * x for x in b1u])
    w = sub(b2, [dot(b2, b1u) * x for x in b1u])
    return math.atan2(dot(cross(b1u, v), w), dot(v, w))


def place(a, b, c, r, theta, phi):
    """Position d with |d - c| = r, angle d-c-b = theta, dihedral d-c-b-a = phi (Angstrom, deg)."""
    theta, phi = math.radians(theta), math.radians(phi)
    bc = unit(sub(c, b))
    n = unit(cross(sub(b, a), bc))
    m = cross(n, bc)
    d2 = [-r * math.cos(theta), r * math.sin(theta) * math.cos(phi), r * math.sin(theta) * math.sin(phi)]
    return [c[k] + d2[0] * bc[k] + d2[1] * m[k] + d2[2] * n[k] for k in range(3)]


def from_zmatrix(rows):
    """rows: (symbol, [bond atom, r, angle atom, theta, dihedral atom, phi]) 1-based, Angstrom/deg."""
    xyz = []
    for k, (sym, ref) in enumerate(rows):
        if k == 0:
            xyz.append([0.0, 0.0, 0.0])
        elif k == 1:
            xyz.append([ref[1], 0.0, 0.0])
        elif k == 2:
            c = xyz[ref[0] - 1]
            b = xyz[ref[2] - 1]
            # any dihedral reference off the line will do for the third atom
            a = [b[0], b[1] + 1.0, b[2] + 0.3]
            xyz.append(place(a, b, c, ref[1], ref[3], 0.0))
        else:
            c, b, a = xyz[ref[0] - 1], xyz[ref[2] - 1], xyz[ref[4] - 1]
            xyz.append(place(a, b, c, ref[1], ref[3], ref[5]))
    return [NUMBERS[s] for s, _ in rows], [[x / ANGSTROM_PER_BOHR for x in p] for p in xyz]


def tetra_h(atom, prev, prev2, dih):
    """Two hydrogens on a tetrahedral CH2: dihedrals dih +- 120 about atom-prev."""
    return [("h", [atom, 1.09, prev, 109.5, prev2, dih + 120.0]),
            ("h", [atom, 1.09, prev, 109.5, prev2, dih - 120.0])]


def example_butane():
    rows = [("c", []), ("c", [1, 1.53]), ("c", [2, 1.53, 1, 112.0]),
            ("c", [3, 1.53, 2, 112.0, 1, 180.0])]
    for dih in (180.0, 60.0, -60.0):
        rows.append(("h", [1, 1.09, 2, 110.5, 3, dih]))
    rows += tetra_h(2, 3, 4, 180.0)
    rows += tetra_h(3, 2, 1, 180.0)
    for dih in (180.0, 60.0, -60.0):
        rows.append(("h", [4, 1.09, 3, 110.5, 2, dih]))
    return from_zmatrix(rows)


def example_ethylene_glycol():
    rows = [("o", []), ("c", [1, 1.42]), ("c", [2, 1.52, 1, 109.0]),
            ("o", [3, 1.42, 2, 109.0, 1, 65.0]),
            ("h", [1, 0.96, 2, 108.0, 3, -55.0]),
            ("h", [4, 0.96, 3, 108.0, 2, 175.0])]
    rows += tetra_h(2, 3, 4, 65.0)
    rows += tetra_h(3, 2, 1, 65.0)
    return from_zmatrix(rows)


def example_benzyloxypentanol():
    # 5-(benzyloxy)pentan-1-ol: phenyl ring, CH2-O-(CH2)5-OH, 32 atoms
    rows = [("c", []), ("c", [1, 1.39]), ("c", [2, 1.39, 1, 120.0]),
            ("c", [3, 1.39, 2, 120.0, 1, 0.0]), ("c", [4, 1.39, 3, 120.0, 2, 0.0]),
            ("c", [5, 1.39, 4, 120.0, 3, 0.0]),
            ("c", [1, 1.51, 2, 120.0, 3, 180.0]),          # 7 benzylic CH2
            ("o", [7, 1.42, 1, 109.5, 2, 90.0]),           # 8 ether O
            ("c", [8, 1.42, 7, 112.0, 1, 180.0]),          # 9
            ("c", [9, 1.52, 8, 109.5, 7, 180.0]),          # 10
            ("c", [10, 1.53, 9, 112.0, 8, 180.0]),         # 11
            ("c", [11, 1.53, 10, 112.0, 9, 180.0]),        # 12
            ("c", [12, 1.53, 11, 112.0, 10, 180.0]),       # 13
            ("o", [13, 1.42, 12, 109.5, 11, 180.0]),       # 14 hydroxyl O
            ("h", [14, 0.96, 13, 108.0, 12, 180.0])]       # 15 hydroxyl H
    for k, (a, b) in zip(range(2, 7), ((1, 6), (2, 1), (3, 2), (4, 3), (5, 4))):
        rows.append(("h", [k, 1.08, a, 120.0, b, 180.0]))
    rows += tetra_h(7, 1, 2, 90.0)
    rows += tetra_h(9, 8, 7, 180.0)
    for k in range(10, 14):
        rows += tetra_h(k, k - 1, k - 2, 180.0)
    return from_zmatrix(rows)


def example_alkanediol(nc):
    """HO-(CH2)nc-OH, all-trans zigzag: 3 nc + 4 atoms."""
    rows = [("o", []), ("c", [1, 1.42]), ("c", [2, 1.52, 1, 109.5])]
    rows.append(("c", [3, 1.53, 2, 112.0, 1, 180.0]) if nc > 2 else
                ("o", [3, 1.42, 2, 109.5, 1, 180.0]))
    for k in range(5, nc + 2):
        rows.append(("c", [k - 1, 1.53, k - 2, 112.0, k - 3, 180.0]))
    if nc > 2:
        rows.append(("o", [nc + 1, 1.42, nc, 109.5, nc - 1, 180.0]))
    last_o = nc + 2
    rows.append(("h", [1, 0.96, 2, 108.0, 3, 180.0]))
    rows.append(("h", [last_o, 0.96, last_o - 1, 108.0, last_o - 2, 180.0]))
    rows += tetra_h(2, 3, 4, 180.0)
    for k in range(3, nc + 2):
        rows += tetra_h(k, k - 1, k - 2, 180.0)
    return from_zmatrix(rows)


EXAMPLES = {
    "butane": example_butane,
    "ethylene_glycol": example_ethylene_glycol,
    "benzyloxypentanol": example_benzyloxypentanol,
    # 40 atoms: the molecule of the speed figures.
    "dodecanediol": lambda: example_alkanediol(12),
    # 100 atoms, for the benchmarks only.
    "dotriacontanediol": lambda: example_alkanediol(32),
}


# ---------------------------------------------------------------- $coord files

def read_coord(path):
    at, xyz = [], []
    with open(path) as f:
        lines = f.read().splitlines()
    for line in lines[1:]:
        if line.startswith("$"):
            break
        w = line.split()
        xyz.append([float(w[0]), float(w[1]), float(w[2])])
        at.append(NUMBERS[w[3].lower()])
    return at, xyz


def coord_text(at, xyz):
    out = ["$coord"]
    for z, p in zip(at, xyz):
        out.append("%24.12f%24.12f%24.12f     %-2s" % (p[0], p[1], p[2], SYMBOLS[z].upper()))
    out.append("$end")
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------- parameters

def neighbours(at, xyz):
    n = len(at)
    nb = [[] for _ in range(n)]
    for i in range(n):
        for j in range(i):
            limit = 1.2 * (COVALENT_RADIUS[at[i]] + COVALENT_RADIUS[at[j]]) / ANGSTROM_PER_BOHR
            if distance(xyz[i], xyz[j]) < limit:
                nb[i].append(j)
                nb[j].append(i)
    return nb


def topological_distances(nb):
    n = len(nb)
    dist = [[0] * n for _ in range(n)]
    for s in range(n):
        seen = {s: 0}
        front = [s]
        while front:
            nxt = []
            for a in front:
                for b in nb[a]:
                    if b not in seen:
                        seen[b] = seen[a] + 1
                        nxt.append(b)
            front = nxt
        for t in range(n):
            dist[s][t] = seen.get(t, 10**6)
    return dist


def is_planar(j, nb, xyz):
    if len(nb[j]) != 3:
        return False
    i, k, l = nb[j]
    return abs(math.degrees(dihedral(xyz[i], xyz[k], xyz[l], xyz[j]))) < 10.0 or \
        abs(abs(math.degrees(dihedral(xyz[i], xyz[k], xyz[l], xyz[j]))) - 180.0) < 10.0


def in_ring(j, k, nb):
    """True when the bond j-k lies in a ring (k reachable from j without it)."""
    seen, front = {j}, [x for x in nb[j] if x != k]
    seen.update(front)
    while front:
        nxt = []
        for a in front:
            for b in nb[a]:
                if b == k:
                    return True
                if b not in seen:
                    seen.add(b)
                    nxt.append(b)
        front = nxt
    return False


def zelta_text(at, xyz, title):
    n = len(at)
    nb = neighbours(at, xyz)
    topo = topological_distances(nb)
    planar = [is_planar(j, nb, xyz) for j in range(n)]

    q = [0.0] * n
    for i in range(n):
        for j in nb[i]:
            q[i] += 0.3 * (ELECTRONEGATIVITY[at[j]] - ELECTRONEGATIVITY[at[i]])

    bonds = []
    for i in range(n):
        for j in nb[i]:
            if j > i:
                k = 0.08 if 1 in (at[i], at[j]) else 0.15
                bonds.append((i, j, distance(xyz[i], xyz[j]), k, 6.0))

    angles = []
    for c in range(n):
        for ia in range(len(nb[c])):
            for ib in range(ia + 1, len(nb[c])):
                a, b = nb[c][ia], nb[c][ib]
                k = 0.07 if 1 in (at[a], at[b]) else 0.10
                angles.append((c, a, b, angle(xyz[a], xyz[c], xyz[b]), k))

    torsions = []
    for j in range(n):
        for k in nb[j]:
            if k < j or len(nb[j]) < 2 or len(nb[k]) < 2:
                continue
            outer_i = [x for x in nb[j] if x != k]
            outer_l = [x for x in nb[k] if x != j]
            share = len(outer_i) * len(outer_l)
            if planar[j] and planar[k] and in_ring(j, k, nb):
                mult, phase, barrier = 2.0, 1.0, 0.012
            elif planar[j] or planar[k]:
                mult, phase, barrier = 6.0, 0.0, 0.0003
            else:
                heavy = 8 in (at[j], at[k]) or 7 in (at[j], at[k])
                mult, phase, barrier = 3.0, 0.0, 0.0020 if heavy else 0.0030
            for i in outer_i:
                for l in outer_l:
                    torsions.append("%d %d %d %d 1 0 0.0 1.0 %.1f %.1f %.6f"
                                    % (i + 1, j + 1, k + 1, l + 1, mult, phase, barrier / share))
    for j in range(n):
        if planar[j]:
            i, k, l = nb[j]
            torsions.append("%d %d %d %d 1 2 0.0 0.03 1.0 0.0 0.0" % (i + 1, j + 1, k + 1, l + 1))

    hbonds = []
    polar = [a for a in range(n) if at[a] in (7, 8)]
    for h in range(n):
        if at[h] != 1:
            continue
        donors = [a for a in nb[h] if at[a] in (7, 8)]
        for a in donors:
            for b in polar:
                if b != a:
                    hbonds.append((a, b, h))

    pairs = []
    for i in range(n):
        for j in range(i):
            d = topo[i][j]
            if d >= 3:
                pairs.append((i, j, 3 if d == 3 else 5))

    out = ["%d 1.0" % n, title]
    for z, p, c in zip(at, xyz, q):
        out.append("%d %.10f %.10f %.10f %.6f 0" % (z, p[0], p[1], p[2], c))
    out.append("%d %d %d %d %d" % (len(bonds), len(angles), len(torsions), len(hbonds), len(pairs)))
    out += ["%d %d %.8f %.4f %.1f" % (i + 1, j + 1, r, k, a) for i, j, r, k, a in bonds]
    out += ["%d %d %d %.8f %.4f" % (c + 1, a + 1, b + 1, th, k) for c, a, b, th, k in angles]
    out += torsions

    def fixed(triples, per):
        recs = []
        for s in range(0, len(triples), per):
            recs.append("".join("%4d%4d%4d  " % t for t in triples[s:s + per]).rstrip())
        return recs

    out += fixed([(a + 1, b + 1, h + 1) for a, b, h in hbonds], 6)
    nci = fixed([(i + 1, j + 1, c) for i, j, c in pairs], 8)
    out += nci if nci else [""]
    return "\n".join(out) + "\n"


TITLE = "generic bond-increment charges (gen_zelta.py), not quantum-chemically derived"


def main(argv):
    if len(argv) == 4 and argv[1] == "--example":
        at, xyz = EXAMPLES[argv[2]]()
        os.makedirs(argv[3], exist_ok=True)
        with open(os.path.join(argv[3], "coord"), "w") as f:
            f.write(coord_text(at, xyz))
        with open(os.path.join(argv[3], "solvent"), "w") as f:
            f.write(zelta_text(at, xyz, TITLE))
        return 0
    if len(argv) == 2:
        at, xyz = read_coord(argv[1])
        sys.stdout.write(zelta_text(at, xyz, TITLE))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
