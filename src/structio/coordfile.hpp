// The $coord structure file: its writer, its readers and the record splitter
// they use, and the readers of the dormant $atoms variant.
//
// A $coord file is the record "$coord", one record per atom with x, y, z in
// Bohr and the two-character element symbol, and the record "$end".  wrc
// writes the atom records as (3F24.12,5X,A2), 79 characters each.
#pragma once

#include <cstddef>      // for size_t
#include <ostream>      // for ostream
#include <span>         // for span
#include <string>       // for string
#include <string_view>  // for string_view

#include "common/freeformat.hpp"  // for FreeReader

namespace kevra {

/// Length of the text buffer the readers take a record into: a longer record
/// is cut after this column, a shorter one is padded with blanks.
inline constexpr std::size_t c_recordLength = 128;
/// Number slots and word slots that rd gives cutline, and the word length.
inline constexpr std::size_t c_cutNumbers = 10;
inline constexpr std::size_t c_cutWords = 3;
inline constexpr std::size_t c_wordLength = 80;

/// Throws NumericError "<file>: structure not written: coordinate <coord> of
/// atom <atom> is <v> Bohr, too large for its field" (or "is NaN") unless `v`
/// is finite and an (F<width>.12) field holds it with a blank before it, so
/// that a reader can tell it from the field before: -10^(width-15) < v <
/// 10^(width-14), (-1e9, 1e10) for the (F24.12) fields of wrc.  `atom` and
/// `coord` count from 1.
void require_coord_field(const std::string& file, double v, int width, std::size_t atom,
                         std::size_t coord);

/// Writes one structure as the $coord work file `file` (write_work_file): a
/// regular file or a symbolic link of that name is replaced, a link's target
/// never written; a FIFO, device or directory there is refused.
/// @param file  file name
/// @param nat   number of atoms; 0 or less writes only "$coord" and "$end"
/// @param xyz   coordinates in Bohr, x, y, z of one atom together (3*nat)
/// @param at    element numbers (nat); the symbol is asym(at[i])
/// Throws NumericError naming the file, the atom and the coordinate, and
/// leaves the file as it was, when a coordinate is NaN, infinite or outside
/// (-1e9, 1e10) Bohr: it would be written as asterisks or run into the field
/// before it, and no reader could read the file back.  Throws FileError
/// naming the file and the cause when it cannot be created or written; a
/// failed write leaves no file.  A stop signal during the write removes the
/// file, so that no half-written structure is left.
void wrc(const std::string& file, int nat, std::span<const double> xyz, std::span<const int> at);

/// Counts the atom records of a $coord file: the records whose first 128
/// columns hold exactly three numbers as readl finds them, up to the end of
/// the file or the first record containing "$redu" or "$user".  A missing
/// file counts 0 atoms and is not created.  Throws FileError when the file
/// exists but cannot be read.
int rd0(const std::string& file);

/// Reads the coordinates and element numbers of a $coord file.
///
/// The first record is skipped; x, y, z of atom i are the first three
/// free-format values of the atom's own record (Bohr, stored as read); the
/// rest of the record is skipped.  Then the file is read again and
/// the first word of each atom record (as cutline splits it) is matched
/// against the reader's symbol lists: its first two characters, padded with
/// blanks, must equal an all-lower-case or all-upper-case symbol of elements 1
/// to 98 (c, C give 6; cl, CL, cl2 give 17; Cl, c1 give nothing).  An atom
/// whose word matches no symbol keeps the element number the caller put in
/// `at`.
/// @param echo  when true, writes a three-line banner naming the file to `out`
/// @param nat   number of atom records to read (from rd0)
/// @param xyz   out: coordinates in Bohr (at least 3*nat values)
/// @param at    in/out: element numbers (at least nat values)
/// A missing file throws FileError naming it (and is never created); an early
/// end of file, a word where a coordinate is expected, an atom record with
/// fewer than three values (or a blank one), or a token that passes
/// the numeric-field test but cannot be read throws InputError naming the
/// file and the line.
void rd(bool echo, const std::string& file, int nat, std::span<double> xyz, std::span<int> at,
        std::ostream& out);

/// How the atom records of a $coord block are read.
enum class AtomRecords {
    Own,         ///< x, y, z stand on the record right after the previous atom's
    FreeFormat,  ///< one free-format read per atom (blank records passed over)
};

/// Reads x, y, z (Bohr) of `nat` atoms from the atom records of a $coord
/// block into `xyz` (at least 3 * nat values); `in` stands after the "$coord"
/// record.  The rest of each atom's record, the element symbol, is skipped.
/// A record whose first item begins with "$" (the "$end" record, or the next
/// group) or the end of the file before the last atom throws InputError
/// "<file>, line N: the $coord block ends after K of its <nat> atom records";
/// a malformed value, or with AtomRecords::Own a blank or short atom record,
/// throws InputError naming its line.
void read_coord_block(FreeReader& in, int nat, std::span<double> xyz, AtomRecords rule);

/// Numbers of one record as cutline finds them.
struct CutCounts {
    int numbers = 0;  ///< number tokens found (stored or not)
    int words = 0;    ///< word tokens found (stored or not)
};

/// Splits a record into its numbers and its words.
///
/// The record is taken as the 128-column buffer of the readers (cut after
/// column 128); tokens are the runs of characters between blanks and tabs.
/// A token is a number when its first ten characters read as an (F10.5)
/// field (read_fixed_field); its value is then read from its first twenty
/// characters as (F20.10), after ".0" has been appended to a token without a
/// point, so "12" gives 12.0.  Any other token is a word, of which the first
/// 80 characters are kept.  Numbers fill `numbers` in order and words fill
/// `words` in order; tokens beyond the slots given are dropped.  Word slots
/// without a word are set empty; number slots without a number keep their
/// values.
/// Throws InputError (without file or line, which the caller adds) when a
/// token passes the ten-character test but its value cannot be read.
CutCounts cutline(std::string_view record, std::span<double> numbers, std::span<std::string> words);

/// Kind of a token as checktype classifies it.
enum class TokenKind : int { Number = 0, Word = 1 };

/// Classifies one token by cutline's rule.  For a number, `value` gets its
/// value and `text` is emptied; for a word, `text` gets the token (its first
/// 128 characters) and `value` is not set.  Throws InputError as cutline does.
TokenKind checktype(std::string_view token, double& value, std::string& text);

/// Atom count of the dormant $atoms variant: the first free-format integer of
/// the record after the first record that contains "$atoms".  A missing file,
/// or a file without "$atoms", gives 0; a missing file is not created.
int rdo0(const std::string& file);

/// Reads the atoms of the dormant $atoms variant.  After the "$atoms" record
/// and the count record, each atom is one free-format read of a symbol, a
/// number (not used) and x, y, z in Bohr.  The element number is
/// elem(first two characters of the symbol), so mixed case is recognised and
/// an unknown symbol gives 0.  A file without "$atoms" leaves the arrays as
/// they were.  With `echo` the banner of rd is written first.
/// A missing file throws FileError; bad or missing values throw InputError
/// naming the file and the line.
void rdo(bool echo, const std::string& file, int nat, std::span<double> xyz, std::span<int> at,
         std::ostream& out);

}  // namespace kevra
