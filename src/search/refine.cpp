// QM refinement sequence and refined ensemble report of the conformer search.
#include "search/refine.hpp"

#include <algorithm>     // for copy_n, fill
#include <array>         // for array
#include <cmath>         // for abs, exp, log
#include <cstddef>       // for size_t
#include <span>          // for span
#include <string>        // for string
#include <vector>        // for vector

#include "common/error.hpp"          // for FileError, require_finite
#include "common/ftn_format.hpp"     // for FtnFormat, ftn, list_write
#include "common/stopsignals.hpp"    // for StopSignalBlock
#include "common/units.hpp"          // for c_kcalPerHartree
#include "compare/heavyrmsd.hpp"     // for heavyrmsd
#include "geomutil/axis.hpp"         // for axis
#include "geomutil/prmat.hpp"        // for prmats
#include "qm/qmopt.hpp"              // for qmopt
#include "qm/qmsp.hpp"               // for qmsp
#include "search/coordsave.hpp"      // for CoordSave
#include "search/ensemble_utils.hpp" // for equalrot, xyzsort, boltz
#include "search/ffensemble.hpp"     // for remove_numbered_files
#include "search/runstage.hpp"       // for set_run_stage, note_stage_progress
#include "structio/coordfile.hpp"    // for wrc
#include "structio/worknames.hpp"    // for getname1, getname3, c_refineStem

namespace kevra {

namespace {

/// Heavy-atom RMSD duplicate threshold (Angstrom), single precision.
const double c_rmsdSame = double(0.3f);
/// Energy threshold of the second duplicate test (kcal/mol), single precision.
const double c_energySame = double(0.1f);
/// Moment threshold of the second duplicate test (relative).
constexpr double c_momentSame = 0.02;

/// Heavy-atom (+OH) RMSD in Angstrom of slots i and j of the set.
double slot_rmsd(const Ensemble& ens, int i, int j) {
    const std::size_t per = 3 * static_cast<std::size_t>(ens.nat);
    return heavyrmsd(ens.nat, ens.at, std::span<const double>(ens.slot(i), per),
                     std::span<const double>(ens.slot(j), per));
}

void write_list(std::ostream& out, std::initializer_list<FtnValue> values) {
    out << list_write(values);
}

/// The refinement: force-field cut, RMSD duplicates, single points,
/// window, optimisations, second duplicate test, sort.
void refine(const RunSettings& s, Ensemble& ens, std::ostream& out) {
    const int nat = ens.nat;
    const std::size_t per = 3 * static_cast<std::size_t>(nat);
    int n = ens.n;

    write_list(out, {});
    write_list(out, {"***************************"});
    write_list(out, {"* QM refinement requested *"});
    write_list(out, {"***************************"});
    write_list(out, {});
    out.flush();

    // Force-field cut: the head of the list less than 3 * ecut above the lowest.
    const int m = ens.nlow;
    if (m < n) {
        write_list(out, {"# of conformers reduced due to very high FF energies"});
        n = m;
    }

    // Near-identical structures by heavy-atom RMSD; every pair is compared.
    std::fill(ens.dbl.begin(), ens.dbl.end(), 0);
    for (int i = 2; i <= n; ++i) {
        for (int j = 1; j < i; ++j) {
            if (slot_rmsd(ens, i, j) < c_rmsdSame) {
                ens.dbl[i] = 1;
            }
        }
    }
    {
        std::vector<FtnValue> flags(ens.dbl.begin() + 1, ens.dbl.begin() + 1 + n);
        out << FtnFormat("('doubles list:',80I1)").write(flags);
    }
    std::copy_n(ens.xyznew.begin(), per * (static_cast<std::size_t>(n) + 1), ens.xyztmp.begin());
    int k = 0;
    for (int i = 1; i <= n; ++i) {
        if (ens.dbl[i] == 0) {
            ++k;
            std::copy_n(ens.xyztmp.begin() + per * i, per, ens.slot(k));
        }
    }
    n = k;
    write_list(out, {"# of unique conformers after RMSD check: ", n});

    // Single points, relative to the structure lowest in the force field.
    write_list(out, {"QM SP energies ..."});
    const FtnFormat sp_line("(I4,' E(QM) :',F14.6,5X,'dE (kcal):',F10.3)");
    for (int i = 1; i <= n; ++i) {
        // What is reported goes out before each QM job: a reader that has
        // quit stops the run here, before the job starts.
        out.flush();
        qmsp(nat, ens.at, std::span<const double>(ens.slot(i), per), s.method, ens.ecnf[i], out);
        require_finite(ens.ecnf[i], "the QM single-point energy of conformer", i);
        ens.de[i] = (ens.ecnf[i] - ens.ecnf[1]) * c_kcalPerHartree;
        out << sp_line({i, ens.ecnf[i], ens.de[i]});
    }
    xyzsort(nat, n, ens.de, ens.xyznew);

    // Window: the last place below ecut, at least the first.
    int w = 1;
    for (int i = 1; i <= n; ++i) {
        if (ens.de[i] < s.ecut) {
            w = i;
        }
    }
    n = w;
    out << ftn("('lowest-higest rel. QM SP energy:',2F8.2)", {ens.de[1], ens.de[w]});
    write_list(out, {});
    write_list(out, {"# of structures in QM opts      ", w});

    std::vector<double> xyz(per);
    for (int h = 1; h <= w; ++h) {
        write_list(out, {"QM optimization ", h, " ...."});
        std::copy_n(ens.slot(h), per, xyz.begin());
        out.flush();
        qmopt(nat, ens.at, xyz, s.method, s.acc, ens.ecnf[h], out);
        require_finite(ens.ecnf[h], "the QM energy after the optimization of conformer", h);
        write_list(out, {"E(QM)=", ens.ecnf[h]});
        std::array<double, 3> moments{};
        axis(nat, ens.at, xyz, moments);
        std::copy(moments.begin(), moments.end(), ens.rot.begin() + 3 * h);
        std::copy(xyz.begin(), xyz.end(), ens.slot(h));
        wrc(getname3(h), nat, std::span<const double>(ens.slot(h), per), ens.at);
    }

    // Duplicates among the optimised structures by moments and energy.
    std::fill(ens.dbl.begin(), ens.dbl.end(), 0);
    for (int i = 2; i <= w; ++i) {
        for (int j = 1; j < i; ++j) {
            const double de = (ens.ecnf[i] - ens.ecnf[j]) * c_kcalPerHartree;
            if (equalrot(i, j, c_momentSame, ens.rot) && std::abs(de) < c_energySame) {
                ens.dbl[i] = 1;
            }
        }
    }
    std::copy_n(ens.xyznew.begin(), per * (static_cast<std::size_t>(w) + 1), ens.xyztmp.begin());
    k = 0;
    for (int i = 1; i <= w; ++i) {
        if (ens.dbl[i] == 0) {
            ++k;
            ens.de[k] = (ens.ecnf[i] - ens.ecnf[1]) * c_kcalPerHartree;
            std::copy_n(ens.xyztmp.begin() + per * i, per, ens.slot(k));
        }
    }
    n = k;
    xyzsort(nat, n, ens.de, ens.xyznew);
    ens.n = n;
}

/// The end of the refinement: writes the refined conformers to "scoord.<u>"
/// in place of the force-field ones and removes the force-field files above
/// them (`nff` of those were written), prints the refined report
/// (populations, RMSDs, free-energy table), puts the user's coord back and
/// removes the "tmpcoord_kevra.<h>" files.
void finish_refinement(const RunSettings& s, Ensemble& ens, int nff, CoordSave& coord_save,
                       std::ostream& out) {
    const int nat = ens.nat;
    const std::size_t per = 3 * static_cast<std::size_t>(nat);
    const int n = ens.n;

    write_list(out, {});
    write_list(out, {"==================================================="});
    write_list(out, {"============= ordered conformer list =============="});
    write_list(out, {"==================================================="});
    write_list(out, {"written to <scoord.nnn> "});

    std::vector<double> rmat(n > 0 ? static_cast<std::size_t>(n) * (n + 1) / 2 : 0);
    // The refined conformers replace the force-field ones, none of which is
    // left above them.
    set_run_stage(RunStage::WritingRefined, nff);
    for (int u = 1; u <= n; ++u) {
        const StopSignalBlock block;  // the file and its note as one step
        wrc(getname1(u), nat, std::span<const double>(ens.slot(u), per), ens.at);
        note_stage_progress(u);
    }
    remove_numbered_files(c_conformerStem, n);
    set_run_stage(RunStage::Refined, n);
    boltz(n, s.tboltz, ens.de, ens.pop);
    out << ftn("(/,I4,' conformers wr:itten to file(s)')", {n});

    // The reference geometry keeps its own array, so no conformer slot is
    // overwritten by it.
    const FtnFormat line("(I4,' dE (kcal):',F10.3,'   pop:',F8.3,' RMSD wrt <solvent>:',F6.2)");
    for (int u = 1; u <= n; ++u) {
        const double r =
            heavyrmsd(nat, ens.at, std::span<const double>(ens.slot(u), per), ens.xyz0);
        out << line({u, ens.de[u], ens.pop[u], r});
        for (int j = 1; j <= u; ++j) {
            rmat[static_cast<std::size_t>(u) * (u - 1) / 2 + j - 1] = slot_rmsd(ens, u, j);
        }
    }
    prmats(out, rmat, n, 0, "heavy atom (+OH) RMSD for all pairs");

    write_list(out, {});
    out << ftn("('conformational free energy of this ensemble')", {});
    const FtnFormat table("('at T:',F7.2,' K (kcal/mol) : ',F8.3,5X,'entropy (cal/mol K):',F8.3)");
    double t = s.tboltz - 200.0;
    for (int step = 0; step < 10; ++step) {
        const double rt = double(8.31451f) * t / double(4.184f) / 1000.0 + 1e-14;
        const double beta = 1.0 / rt;
        double z = 0.0;
        for (int u = 1; u <= n; ++u) {
            z += std::exp(-beta * (ens.de[u] - ens.de[1]));
        }
        const double g = (-1.0 / beta) * std::log(z);
        const double entropy = ((1000.0 / beta) * std::log(z)) / t;
        out << table({t, g, entropy});
        t += 100.0;
    }

    coord_save.restore();
    remove_numbered_files(c_refineStem);
    write_list(out, {});
}

}  // namespace

void refine_ensemble(const RunSettings& s, Ensemble& ens, CoordSave& coord_save,
                     std::ostream& out) {
    const int nff = ens.n;
    refine(s, ens, out);
    finish_refinement(s, ens, nff, coord_save, out);
}

}  // namespace kevra
