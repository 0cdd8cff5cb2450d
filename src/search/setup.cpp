// Start-up of the molecule and its force field.
#include "search/setup.hpp"

#include <new>     // for bad_alloc
#include <string>  // for to_string

#include "common/error.hpp"       // for UsageError
#include "common/ftn_format.hpp"  // for list_write
#include "dynamics/md.hpp"        // for require_md_masses
#include "ffsetup/c6pairs.hpp"    // for ncoord, c6xy_table, check_c6xy, c_cnCutoff2

namespace kevra {

std::unique_ptr<MoleculeSetup> setup_molecule(const std::string& solvent, std::ostream& out) {
    auto s = std::make_unique<MoleculeSetup>();
    out << list_write({" NONB ini ..."});
    copyc6(s->d3);
    setnonb(s->tab, s->d3, s->screen);
    rdsolvff(solvent, s->tab, s->mol, s->ffdata, out);
    const Molecule& mol = s->mol;
    const int nat = mol.nat;
    // The pair tables grow with the square of the atom count.
    try {
        s->cn.assign(nat, 0.0);
        ncoord(nat, s->d3.rcovcn, mol.at, mol.xyz, s->cn, c_cnCutoff2);
        s->c6xy = c6xy_table(s->d3, nat, mol.at, s->cn);
        check_c6xy(nat, mol.at, s->c6xy, solvent, mol.atom_line);
        require_md_masses(mol.at, solvent, mol.atom_line);

        FFInput in;
        in.nat = nat;
        in.at = mol.at;
        in.q = mol.q;
        in.repexp = s->tab.repexp;
        in.reppref = s->tab.reppref;
        in.rdamp = s->d3.rdamp;
        in.c8c6 = s->tab.c8c6;
        in.c6xy = s->c6xy;
        in.ff = &s->ffdata;
        in.screen = &s->screen;
        s->ff = std::make_unique<ForceField>(in);
    } catch (const std::bad_alloc&) {
        throw UsageError("not enough memory for a molecule of " + std::to_string(nat) + " atoms");
    }
    return s;
}

}  // namespace kevra
