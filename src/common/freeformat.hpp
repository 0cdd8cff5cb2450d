// Sequential text-file input: Fortran list-directed (free-format) reads,
// whole-record reads and fixed-column integer reads, with messages that name
// the file and the line.
#pragma once

#include <cstddef>      // for size_t
#include <filesystem>   // for path
#include <fstream>      // for ifstream
#include <istream>      // for istream
#include <span>         // for span
#include <string>       // for string
#include <string_view>  // for string_view
#include <vector>       // for vector

namespace kevra {

/// Longest record, in characters before its line end, that an input file may
/// hold: far beyond any valid record of the files the programs read, it bounds
/// the memory that a file without line ends (a link to /dev/zero) can take.
inline constexpr std::size_t c_maxRecordLength = std::size_t{1} << 20;

/// Reads the next record of `in` into `s` without its line end, as
/// std::getline does (false, with failbit set, when no character is left),
/// but never more than c_maxRecordLength + 1 characters: a longer record
/// throws InputError "<file>, line <line>: record longer than 1048576
/// characters", `line` being the number of the record being read.  An error
/// of the stream buffer sets badbit and returns false.
bool read_record(std::istream& in, std::string& s, std::string_view file, long line);

/// True when nothing is found at `path` (stat(2) fails with ENOENT; a link
/// to nothing included).  A path that cannot be looked at for another
/// reason -- a loop of links, a part that is no directory, a directory that
/// may not be searched -- is not missing: opening it tells why.
bool is_missing(const std::filesystem::path& path);

/// Opens `path` for reading into `in`; never creates it.  A file that cannot
/// be opened throws FileError "<name>: cannot open (<cause>)" with the
/// system's reason ("No such file or directory", "Permission denied", "Too
/// many levels of symbolic links"), or "(a directory)" for a directory.
void open_input(std::ifstream& in, const std::filesystem::path& path, std::string_view name);

/// Reads one text file record by record.
///
/// Free-format reads: values are separated by blanks or commas; each read
/// starts on a new record, takes as many records as it needs and skips the
/// rest of its last record; records holding only blanks are passed over;
/// exponents may be written with E, e, D or d.  Repeat counts (3*1.0) and '/'
/// are an error; an integer item must be an integer.
///
/// Errors throw InputError with the message "<name>, line <L>: <what>", e.g.
/// "solvent, line 12: expected 6 values, found 4" when the file ends inside a
/// read, or "solvent, line 3: 'x1' is not a number".  Items are quoted with
/// their control characters escaped.  Records are read by read_record: one
/// longer than c_maxRecordLength is refused.
class FreeReader {
public:
    /// Opens the file (open_input).  A missing or unreadable file throws
    /// FileError "<name>: cannot open (<cause>)" and is never created.
    /// `name` is how messages call the file; empty means the path as given.
    explicit FreeReader(const std::filesystem::path& path, std::string name = {});

    /// One free-format read of `n` items; afterwards item(k), k < n, holds
    /// the k-th item's text.  n = 0 consumes one record, like a read with an
    /// empty list.
    void read(std::size_t n);
    /// Continues the last read until it holds `n` items in all, for a read
    /// whose length depends on one of its own values; the rest of its last
    /// record is skipped as usual.
    void extend(std::size_t n);
    /// The k-th item of the last read, converted; a malformed item throws
    /// InputError naming the line the item stood on.  real() takes finite
    /// numbers only: NaN and Infinity are malformed values of an input file.
    int integer(std::size_t k) const;
    double real(std::size_t k) const;
    std::string_view text(std::size_t k) const;
    /// Like real(), but NaN and Infinity (any letter case, Inf or Infinity
    /// with an optional sign) are values too, as Fortran reads them: for a
    /// result that may be NaN, such as the record rmsd writes to ".RMSD".
    double real_or_nonfinite(std::size_t k) const;
    /// Number of items the last read took, also after it failed.
    std::size_t count() const { return items_.size(); }
    /// Number of the record that held item k of the last read.
    long item_line(std::size_t k) const { return item_lines_.at(k); }
    /// Convenience: one read of n items, all converted.
    std::vector<double> reals(std::size_t n);
    std::vector<int> integers(std::size_t n);

    /// Reads the next record whole (an (A) read), without its line end.
    /// End of file throws InputError "<name>, line <L>: unexpected end of file".
    std::string record();
    /// Like record(), but returns false at end of file instead of throwing.
    bool next_record(std::string& line);
    /// Skips one record (end of file throws as record() does).
    void skip();

    /// Fixed-column read of `values.size()` integers with the format
    /// (g(3I4,2X)): g groups of three I4 fields and two blanks per record;
    /// the format starts over on a new record while values remain.  Blanks in
    /// a field are ignored, an all-blank field is 0, a short record reads as
    /// if padded with blanks.  A read of zero values still consumes one record.
    void read_i4_groups(int groups_per_record, std::span<int> values);

    /// Names the counted entry that the following reads belong to: until
    /// end_entry(), the messages of failed reads and conversions begin with
    /// "<what> <index> of <count>: " ("atom entry 9 of 1000000: '1.0' is not
    /// an integer"), which shows a file that holds fewer entries than its
    /// count says.  `what` must outlive the reads.
    void entry(const char* what, long index, long count) {
        entry_what_ = what;
        entry_index_ = index;
        entry_count_ = count;
    }
    void end_entry() { entry_what_ = nullptr; }

    /// True when no record is left to read.
    bool at_end();

    /// Number of the last record read (1-based; 0 before the first).
    long line() const { return line_; }
    const std::string& name() const { return name_; }

private:
    bool getline(std::string& s);
    void take(std::size_t n);
    [[noreturn]] void fail(long line, std::string_view what) const;

    std::ifstream in_;
    std::string name_;
    long line_ = 0;
    std::vector<std::string> items_;
    std::vector<long> item_lines_;
    std::string rec_;           // the record the current read stands in
    std::size_t pos_ = 0;       // where the current read goes on in rec_
    bool have_record_ = false;  // the current read has taken a record
    bool after_comma_ = true;
    const char* entry_what_ = nullptr;  // the counted entry being read, if any
    long entry_index_ = 0;
    long entry_count_ = 0;
};

}  // namespace kevra
