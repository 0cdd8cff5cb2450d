# Shared part of the test stand-ins for the outside QM programs (POSIX awk).
#
# The stand-ins answer in the file formats that kevra reads back, with an
# energy that is a plain function of the geometry:
#   E = -40 + 0.001 * (sum of all pair distances in Bohr) Hartree,
# unchanged by rotation, translation and reflection, so tests can predict
# which structure is lower.  An "optimisation" shrinks the structure towards
# its centroid by the factor 0.9.
#
# Variables set by the callers: prog ("quenna", "brisko" or "orca"), job (the
# ORCA input file), fail (the value of KEVRA_STANDIN_FAIL: "empty" leaves no
# result, "nonumber" a result without a number, for an ORCA optimisation an
# inp.engrad without the atom block; "nonfinite" an energy written NaN, for
# an ORCA single point 1D999, which the number scanner reads as Infinity).

function energy(n,    i, j, s) {
    s = 0
    for (i = 2; i <= n; i++)
        for (j = 1; j < i; j++)
            s += sqrt((X[i] - X[j]) ^ 2 + (Y[i] - Y[j]) ^ 2 + (Z[i] - Z[j]) ^ 2)
    return -40 + 0.001 * s
}

function shrink(n,    i, cx, cy, cz) {
    cx = cy = cz = 0
    for (i = 1; i <= n; i++) { cx += X[i]; cy += Y[i]; cz += Z[i] }
    cx /= n; cy /= n; cz /= n
    for (i = 1; i <= n; i++) {
        X[i] = cx + 0.9 * (X[i] - cx)
        Y[i] = cy + 0.9 * (Y[i] - cy)
        Z[i] = cz + 0.9 * (Z[i] - cz)
    }
}

# Atoms of a $coord file: x, y, z in Bohr and the symbol.
function read_coord(file,    line, n, w) {
    n = 0
    getline line < file
    while ((getline line < file) > 0) {
        if (line ~ /^[ \t]*\$/) break
        split(line, w)
        n++; X[n] = w[1] + 0; Y[n] = w[2] + 0; Z[n] = w[3] + 0; S[n] = w[4]
    }
    close(file)
    return n
}

function write_coord(file, n,    i) {
    print "$coord" > file
    for (i = 1; i <= n; i++)
        printf "%24.12f%24.12f%24.12f     %s\n", X[i], Y[i], Z[i], S[i] > file
    print "$end" > file
    close(file)
}

function write_quenna(e) {
    if (fail == "nonumber") print " energy not converged" > ".QUENNA"
    else if (fail == "nonfinite") print "  NaN" > ".QUENNA"
    else printf "  %.12f\n", e > ".QUENNA"
    close(".QUENNA")
}

# ORCA.XYZ: symbol and x, y, z in Angstrom, turned back into Bohr.
function read_orca_xyz(    line, n, w, bohr) {
    bohr = 0.5291772484779358
    n = 0
    while ((getline line < "ORCA.XYZ") > 0) {
        if (split(line, w) < 4) continue
        n++; S[n] = w[1]; X[n] = w[2] / bohr; Y[n] = w[3] / bohr; Z[n] = w[4] / bohr
    }
    close("ORCA.XYZ")
    return n
}

function orca(    first, n, i, z, e, f, sym, nsym, num) {
    getline first < job
    close(job)
    n = read_orca_xyz()
    print "                 *****************"
    print "                 * O   R   C   A *   (test stand-in)"
    print "                 *****************"
    if (first ~ /loosescf/) {
        if (fail == "nonumber") print "FINAL SINGLE POINT ENERGY     (not converged)"
        else if (fail == "nonfinite") print "FINAL SINGLE POINT ENERGY      1D999"
        else if (fail != "empty") printf "FINAL SINGLE POINT ENERGY      %.12f\n", energy(n)
    } else if (fail != "empty") {
        nsym = split("h he li be b c n o f ne na mg al si p s cl ar k ca sc ti v cr mn fe co ni " \
                     "cu zn ga ge as se br kr rb sr y zr nb mo tc ru rh pd ag cd in sn sb te i xe", sym)
        for (i = 1; i <= nsym; i++) num[sym[i]] = i
        shrink(n)
        e = energy(n)
        f = job ".engrad"
        printf "#\n# Number of atoms\n#\n %d\n", n > f
        if (fail == "nonfinite") printf "#\n# The current total energy in Eh\n#\n   NaN\n" > f
        else printf "#\n# The current total energy in Eh\n#\n   %.12f\n", e > f
        printf "#\n# The current gradient in Eh/bohr\n#\n" > f
        for (i = 1; i <= 3 * n; i++) print "       0.000000000000" > f
        if (fail != "nonumber") {
            printf "#\n# The atomic numbers and current coordinates in Bohr\n#\n" > f
            for (i = 1; i <= n; i++) {
                z = (S[i] in num) ? num[S[i]] : 0
                printf " %3d %20.12f %20.12f %20.12f\n", z, X[i], Y[i], Z[i] > f
            }
        }
        close(f)
        printf "FINAL SINGLE POINT ENERGY      %.12f\n", e
    }
    print "ORCA TERMINATED NORMALLY"
}

BEGIN {
    if (prog == "quenna") {
        if (fail != "empty") write_quenna(energy(read_coord("coord")))
    } else if (prog == "brisko") {
        if (fail != "empty") {
            n = read_coord("coord")
            shrink(n)
            write_coord("coord", n)
            write_quenna(energy(n))
        }
    } else if (prog == "orca") {
        orca()
    }
}
