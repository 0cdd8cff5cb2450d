// The run settings of kevra, fixed by the option scan before any file is read.
#pragma once

namespace kevra {

/// Run settings with their defaults.
struct RunSettings {
    double tmax = 600.0;            ///< highest annealing temperature (K), -temp
    int time = 100000;              ///< steps of each annealing run (1 fs each), -time
    int dump = 4000;                ///< snapshot interval (steps), -dump
    double acc = 1.0;               ///< accuracy scale of the optimizations, -acc
    double ecut = 10.0;             ///< energy window (kcal/mol), -ecut
    int method = 0;                 ///< QM refinement method 0..6; 0: none
    bool enan = false;              ///< keep enantiomers apart, -enan
    double tboltz = double(298.15f);///< Boltzmann temperature (K), 298.1499938964844
    double dt = 1.0;                ///< dynamics time step (fs)
};

}  // namespace kevra
