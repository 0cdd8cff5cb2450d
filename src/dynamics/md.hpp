// Molecular dynamics: leapfrog integration with a Berendsen thermostat, XYZ
// trajectories and $coord snapshots.
#pragma once

#include <functional>  // for function
#include <ostream>     // for ostream
#include <span>        // for span
#include <string>      // for string

#include "dynamics/velocities.hpp"  // for UniformSource
#include "ffenergy/forcefield.hpp"  // for ForceField
#include "ffenergy/forceteam.hpp"   // for ForceTeam

namespace kevra {

enum class Snapshots { Off, On };
enum class Restart { No, Yes };
enum class Thermostat { Off, On };

/// The settings of one dynamics run.
struct MdSettings {
    double temp = 0.0;    ///< target temperature (K)
    int nsteps = 0;       ///< number of steps
    Snapshots snap = Snapshots::Off;
    int ndump = 0;        ///< a snapshot every ndump + 1 steps, the first after ndump + 2
    Restart restart = Restart::No;  ///< No: fresh velocities for temp
    Thermostat thermo = Thermostat::On;  ///< On: Berendsen scaling (1000 fs) and removal of
                                         ///< overall motion after every step
    int ntraj = 0;        ///< trajectory number: "zelta.trj" for 0 or less, else "zelta.trj.<n>"
    double dt = 1.0;      ///< time step (fs)
};

/// What a run may be given besides its settings; the defaults give the plain
/// serial run.
struct MdHooks {
    /// Evaluates the gradient path on threads, with the serial results (null:
    /// the force field itself).
    ForceTeam* team = nullptr;
    /// Called with the snapshot number once snapshot file "scoord.<n>" is
    /// complete, with the stop signals blocked since before the file was
    /// written: a stop handler sees the file and the call's effects together.
    std::function<void(int)> snapshot_written;
};

/// Atomic mass (amu) of element z (1..107) in the dynamics' mass table; 0 for
/// the elements without a mass (57-71, 84-107) and outside the table.
double md_mass(int z);

/// Throws UsageError naming the first atom whose element has no mass in the
/// dynamics' table (the dynamics would divide by zero).  Given the file the
/// atoms come from and the line of each atom's entry, it throws InputError
/// "<file>, line N: atom 1 (element 86) has no mass ..." instead.
void require_md_masses(std::span<const int> at, const std::string& file = {},
                       std::span<const long> lines = {});

/// One dynamics run.
///
/// Every step costs one evaluation of the gradient path; positions, velocities
/// and the step's energies follow the leapfrog scheme (Epot and Ekin of the
/// mean velocities belong to the positions at the start of the step).  Output:
/// the start lines, the progress table (a line every 2000 steps), the trajectory
/// file (a frame every 20 steps, Angstrom about the centre of mass), snapshot
/// files "scoord.<icount>" in the (3F14.9,5X,A2) $coord layout (a stop signal
/// during the write of one removes it), and the run averages divided by
/// nsteps + 1.  Trajectory and snapshots are work files (common/workfile.hpp):
/// a link or regular file of their name is replaced, anything else refused.
///
/// \param ff          the molecule's force field
/// \param[in,out] xyz 3 * nat positions (Bohr)
/// \param g           3 * nat work gradient; on return the gradient at the
///                    start of the last step (Hartree/Bohr)
/// \param[in,out] velo 3 * nat velocities (Bohr per atomic time unit)
/// \param[in,out] icount number of the last snapshot written; raised by one
///                    before each snapshot, never reset
/// \param rng         the process's random source (fresh velocities only)
/// \param out         standard output of the run
/// \param hooks       thread team and snapshot notice
///
/// Throws UsageError for an element without mass and FileError when the
/// trajectory or a snapshot file cannot be created or written (a file whose
/// write failed is removed).
void md(const ForceField& ff, std::span<double> xyz, std::span<double> g, std::span<double> velo,
        const MdSettings& s, int& icount, UniformSource& rng, std::ostream& out,
        const MdHooks& hooks = {});

}  // namespace kevra
