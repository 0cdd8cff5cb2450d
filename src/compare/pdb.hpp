// PDB coordinate files for the comparison module: counting and reading the
// selected atoms or the backbone of the "ATOM" block, and writing a rotated
// and shifted copy.  No program of the system calls these yet.
#pragma once

#include <array>        // for array
#include <optional>     // for optional
#include <ostream>      // for ostream
#include <span>         // for span
#include <string>       // for string
#include <string_view>  // for string_view

#include "compare/ls_rmsd.hpp"  // for Mat3

namespace kevra {

// The atom block of a PDB file starts at its first "ATOM" record; "ATOM",
// "HETATM", "ANISOU", "SIGATM" and "SIGUIJ" records continue it and any other
// record (or the end of the file) ends it.  Atom records are read in fixed
// columns: atom name 14-16 (column 13 is not read, so an alpha carbon reads
// "CA " and a calcium ion written from column 13 does not), residue name
// 18-20, residue number 23-26, x, y, z in Angstrom as F8.3 in 31-38, 39-46,
// 47-54.  Record types compare exactly and case-sensitively.
//
// Selectors: "ca" takes the atoms named "CA ", "bb" those named "N  ", "CA "
// or "C  ", "aa" every atom; any other selector takes none.
//
// The transformation of the writers: x'(i) = sum_j u(i,j) (x(j) - c(j)) + t(i),
// u column-major as Mat3.
//
// The readers throw FileError for a missing file (never created) and
// InputError naming file and line for a file without "ATOM" record, a field
// that is not a number, or more atoms or residues than the caller's arrays
// hold.

/// Counts the selected "ATOM" records of the block, stopping at the first
/// "HETATM" record.  Returns nothing when the file cannot be opened.
std::optional<int> get_num_atm(std::string_view selector, const std::string& file);

/// Reads the selected atoms of "ATOM" and "HETATM" records in file order into
/// xyz (3 per atom, Angstrom) and returns their number.
int read_pdb(std::string_view selector, const std::string& file, std::span<double> xyz);

/// Reads the backbone residue by residue: a new residue starts at the first
/// atom record and wherever columns 23-26 change; its name goes to names[k],
/// and N, CA, C go to xyz[9k .. 9k+8].  Each missing backbone atom of a
/// residue not named "ACE" is reported on `out` with the lines
/// " Error in reading pdb file <file>" and the residue and atom numbers
/// (1-based); the read goes on.  Returns the number of residues.
int read_bb(const std::string& file, std::span<std::string> names, std::span<double> xyz,
            std::ostream& out);

/// Writes each "ATOM"/"HETATM" record of the block of `in` to `out`, with
/// its coordinates transformed, as (A6,7X,A3,1X,A3,2X,I4,4X,3F8.3), then the
/// first six columns of the record that ended the block ("END" when the file
/// ended inside it).  Refuses (FileError) an output that is the input file.
/// `out` is written as a work file (write_work_file).
void write_pdb(const std::string& in, const std::string& out, const Mat3& u,
               const std::array<double, 3>& c, const std::array<double, 3>& t);

/// Writes three transformed backbone records per residue (serials from 1,
/// residues renumbered from 1) and a closing "END" record, to the work file
/// `out` (write_work_file).
/// \param[in] xyz  9 x nres coordinates laid out as read_bb fills them
void write_bb(const std::string& out, int nres, std::span<const std::string> names,
              std::span<const double> xyz, const Mat3& u, const std::array<double, 3>& c,
              const std::array<double, 3>& t);

}  // namespace kevra
