// What a run says when it cannot start because of what it finds where it
// keeps the user's coord: another run at work, or a save left behind.
#pragma once

#include <string>  // for string

#include "structio/worknames.hpp"  // for c_coordFile, c_coordSave, c_lockFile

namespace kevra {

/// What the lock tells about the run that left a `coord.kevra_save`.
enum class EarlierRun {
    /// This run holds the lock file that the earlier run held, and that
    /// run's record in it names this very save: that run and every program
    /// it started have ended.
    Ended,
    /// The directory gives no lock: whether that run works on cannot be told.
    NoLock,
    /// The lock is held, but `kevra.lock` holds no record of the run that
    /// made the save (its lock file may have been removed or replaced, and
    /// that run work on holding the old one): whether that run works on
    /// cannot be told either.
    NoRecord,
};

/// The message of a run that finds the directory locked: another run, or a
/// program that a run started (and that may have outlived it), works here.
std::string another_run_message();

/// The message of a run that finds `coord.kevra_save`: what the save and
/// `coord` hold, and the command that puts the user's file back as it was.
/// A save that holds no structure (empty, a directory, a FIFO, a link to
/// nothing) is never advised over a `coord` that holds one, a save with hard
/// links is never called safe to remove, and a save that is `coord` itself
/// under a second name is.  Only where `earlier` is Ended does the message
/// say that the run which left the save has ended; otherwise it says why
/// that cannot be told and what to look for before anything is moved: a
/// kevra run, or a program it started, on every machine that reaches the
/// directory.
std::string leftover_save_advice(EarlierRun earlier);

}  // namespace kevra
