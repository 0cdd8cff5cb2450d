// Names of the files that a run writes, moves or removes in the working
// directory: the work files, the numbered ones among them, and the user's
// coord with its save and the lock file.
#pragma once

#include <array>        // for array
#include <cstddef>      // for size_t
#include <string>       // for string
#include <string_view>  // for string_view

namespace kevra {

// Every name under which kevra, rmsd or tolmic writes, moves or removes a file
// in the working directory is one of the constants below.  The work files
// stand in c_fixedWorkFiles or c_numberedWorkStems: a work file added later
// is added here, and is_work_file_name covers it.  The user's coord, its save
// and the lock file are no work files: the run keeps the first two for the
// user and never replaces the third.

/// The user's structure file: moved aside while a run works, with a copy of
/// its bytes in its place that the QM programs read and rewrite.
inline constexpr const char* c_coordFile = "coord";
/// The name the user's coord is kept under while a run works.
inline constexpr const char* c_coordSave = "coord.kevra_save";
/// The lock file of kevra's working directory: a file that stays, empty but
/// while a run keeps its record in it (LockRecord).
inline constexpr const char* c_lockFile = "kevra.lock";

/// Trajectory of the dynamics of the equilibration (trajectory number 0 or less).
inline constexpr const char* c_trajectory = "zelta.trj";
/// Stem of the trajectory of dynamics run n >= 1: "zelta.trj.<n>".
inline constexpr const char* c_trajectoryStem = "zelta.trj.";
/// Stem of the structure files: snapshots, the optimized input structure
/// (n = 0) and the final conformers, "scoord.<n>".
inline constexpr const char* c_conformerStem = "scoord.";
/// Stem of the structures of the refinement, "tmpcoord_kevra.<n>".
inline constexpr const char* c_refineStem = "tmpcoord_kevra.";
/// First structure of an RMSD comparison through the rmsd program.
inline constexpr const char* c_rmsdScratch1 = "tmpcoord1";
/// Second structure of an RMSD comparison through the rmsd program.
inline constexpr const char* c_rmsdScratch2 = "tmpcoord2";
/// The result that rmsd writes: the RMSD in Angstrom, (F10.6).
inline constexpr const char* c_rmsdResult = ".RMSD";
/// Input file of an ORCA job.
inline constexpr const char* c_orcaInput = "inp";
/// Geometry file that the last record of the ORCA input names.
inline constexpr const char* c_orcaGeometry = "ORCA.XYZ";
/// Energy and gradient that ORCA writes for the input c_orcaInput.
inline constexpr const char* c_orcaEngrad = "inp.engrad";
/// The file that every QM command sends its standard output to.
inline constexpr const char* c_qmOutput = "kevra_qm.out";
/// The energy (Hartree) that quenna and brisko write.
inline constexpr const char* c_quennaResult = ".QUENNA";

/// The work files of fixed name.
inline constexpr std::array<const char*, 9> c_fixedWorkFiles = {
    c_trajectory,   c_rmsdScratch1, c_rmsdScratch2, c_rmsdResult,   c_orcaInput,
    c_orcaGeometry, c_orcaEngrad,   c_qmOutput,     c_quennaResult,
};
/// The stems of the numbered work files: stem followed by decimal digits.
inline constexpr std::array<const char*, 3> c_numberedWorkStems = {
    c_conformerStem,
    c_refineStem,
    c_trajectoryStem,
};

/// "scoord." followed by the decimal digits of n (n >= 0), no blanks:
/// scoord.0, scoord.7, scoord.123456.  A negative n throws std::invalid_argument.
std::string getname1(long n);

/// The command line "rmsd scoord.<n1> scoord.<n2>>/dev/null" (n1, n2 >= 0).
std::string getname2(long n1, long n2);

/// "tmpcoord_kevra." followed by the decimal digits of n (n >= 0).
std::string getname3(long n);

/// True when `name` is `stem` followed by one or more decimal digits and
/// nothing else ("scoord.12"; not "scoord.", "scoord.1a" or "scoord.+1").
bool is_numbered_name(std::string_view name, std::string_view stem);

/// True for the names under which a run writes or removes files of its own
/// in the working directory: a name of c_fixedWorkFiles, or a stem of
/// c_numberedWorkStems followed by one or more decimal digits.  The match is
/// exact (case and all): "INP", "scoord." and "xscoord.1" are no work files.
bool is_work_file_name(std::string_view name);

/// True when `name` occurs in the fixed text `text` (a shell command, a
/// record of an input file) as a whole name: neither neighbour is a letter,
/// a digit, '.' or '_'.  For compile-time checks that a command text names
/// the work file its caller writes or reads: "inp" in "orca inp > kevra_qm.out"
/// but not in "orca inp.engrad".
constexpr bool names_work_file(std::string_view text, std::string_view name) {
    const auto name_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_';
    };
    if (name.empty()) {
        return false;
    }
    for (std::size_t at = text.find(name); at != std::string_view::npos;
         at = text.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if ((at == 0 || !name_char(text[at - 1])) &&
            (end == text.size() || !name_char(text[end]))) {
            return true;
        }
    }
    return false;
}

}  // namespace kevra
