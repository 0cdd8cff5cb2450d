// What a run says when it cannot start because of what it finds where it
// keeps the user's coord: another run at work, or a save left behind.
#pragma once

#include <string>  // for string

namespace kevra {

/// The user's structure file, and the name it is kept under while a run works.
inline constexpr const char* c_coordFile = "coord";
inline constexpr const char* c_coordSave = "coord.kevra_save";

/// The message of a run that finds the directory locked: another run, or a
/// program that a run started (and that may have outlived it), works here.
std::string another_run_message();

/// The message of a run that finds `coord.kevra_save`: what the save and
/// `coord` hold, and the command that puts the user's file back as it was.
/// A save that holds no structure (empty, a directory, a FIFO, a link to
/// nothing) is never advised over a `coord` that holds one, a save with hard
/// links is never called safe to remove, and a save that is `coord` itself
/// under a second name is.  `locked`: the run holds the directory's lock, so
/// the save was left by a run that has ended; without the lock that cannot
/// be told, and the message says what to check before anything is moved.
std::string leftover_save_advice(bool locked);

}  // namespace kevra
