// PDB atom blocks: scan, fixed-column fields, transformed copies.
#include "compare/pdb.hpp"

#include <algorithm>   // for min
#include <charconv>    // for from_chars
#include <filesystem>  // for equivalent, exists
#include <fstream>     // for ifstream
#include <functional>  // for function
#include <stdexcept>   // for invalid_argument
#include <vector>      // for vector

#include "common/error.hpp"       // for InputError, FileError, at_line
#include "common/freeformat.hpp"  // for FreeReader
#include "common/ftn_format.hpp"  // for FtnFormat, list_write
#include "common/workfile.hpp"    // for write_work_file

namespace kevra {

namespace {

/// The fields of one atom record, blank-padded.
struct AtomRecord {
    std::string type;     ///< columns 1-6
    std::string name;     ///< columns 14-16
    std::string resname;  ///< columns 18-20
    std::string resnum;   ///< columns 23-26
    std::string x, y, z;  ///< columns 31-38, 39-46, 47-54
    // Reader line number of this record, taken when it was read; every InputError about its fields
    // goes through at_line with it.
    long line = 0;
};

// Takes a 0-based slice and always returns exactly `width` characters, padding with blanks. A
// short record still compares cleanly: "ATOM" with first 0 and width 6 gives "ATOM  ". A start
// past the end gives all blanks.
std::string columns(const std::string& record, std::size_t first, std::size_t width) {
    std::string s = first < record.size() ? record.substr(first, width) : std::string();
    s.resize(width, ' ');
    return s;
}

// Types are the blank-padded six-column field, so "END   " or "TER   " are not block types and end
// the block.
bool is_block_type(const std::string& type) {
    return type == "ATOM  " || type == "HETATM" || type == "ANISOU" || type == "SIGATM" ||
           type == "SIGUIJ";
}

bool is_atom_type(const std::string& type) { return type == "ATOM  " || type == "HETATM"; }

/// Runs `atom` on every atom record of the block; `atom` returns false to end
/// the scan.  Returns the type of the record that ended the block, or
/// nothing when the file ended inside it.
std::optional<std::string> scan_block(const std::string& file,
                                      const std::function<bool(const AtomRecord&)>& atom) {
    // Every scan reopens and rereads the file from the start; callers share no reader state.
    FreeReader in(file);
    std::string record;
    bool started = false;
    while (in.next_record(record)) {
        const std::string type = columns(record, 0, 6);
        if (!started) {
            // Only an "ATOM  " record opens the block; HETATM and other records before it are
            // skipped entirely.
            if (type != "ATOM  ") {
                continue;
            }
            started = true;
        }
        // The first record of another type ends the block and its six columns are returned, so
        // write_pdb can copy it as the closing record.
        if (!is_block_type(type)) {
            return type;
        }
        // ANISOU, SIGATM and SIGUIJ records keep the block going but carry no coordinates, so the
        // callback never sees them.
        if (!is_atom_type(type)) {
            continue;
        }
        // Offsets are 0-based: 13 is column 14, 22 is column 23 and 30 is column 31, matching the
        // fixed layout of AtomRecord.
        AtomRecord a{type,
                     columns(record, 13, 3),
                     columns(record, 17, 3),
                     columns(record, 22, 4),
                     columns(record, 30, 8),
                     columns(record, 38, 8),
                     columns(record, 46, 8),
                     in.line()};
        // A callback that stops the scan gets the same empty result as a file that ends inside the
        // block.
        if (!atom(a)) {
            return std::nullopt;
        }
    }
    // This is reached only when the file ends, so a file with no "ATOM  " record at all fails even
    // if it has HETATM records.
    if (!started) {
        throw InputError(file + ": no ATOM record");
    }
    return std::nullopt;
}

/// The digits of a fixed field with its blanks removed (blanks are ignored).
std::string squeeze(const std::string& field) {
    // Blanks anywhere are dropped, so " 1 2" reads as "12". D or d become E so Fortran-style
    // exponents such as "1.5D2" parse.
    std::string s;
    for (char ch : field) {
        if (ch != ' ') {
            s.push_back(ch == 'D' || ch == 'd' ? 'E' : ch);
        }
    }
    // from_chars rejects a leading plus sign, so it is stripped here; a minus sign is kept.
    if (!s.empty() && s[0] == '+') {
        s.erase(0, 1);
    }
    return s;
}

/// An F8.3 field: a blank field is 0; without a point the last three digits
/// are the fraction.
double read_f83(const std::string& field, const std::string& file, long line) {
    const std::string s = squeeze(field);
    if (s.empty()) {
        return 0.0;
    }
    double value = 0.0;
    // The whole squeezed text must be consumed; trailing characters such as "1.2x" are an error
    // rather than a partial value.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) {
        throw InputError(at_line(file, line, "'" + field + "' is not a number"));
    }
    // With neither a point nor an upper-case E, the implied F8.3 decimal applies: "12345" becomes
    // 12.345. "12.5" and "1E2" are kept as written.
    if (s.find_first_of(".E") == std::string::npos) {
        value /= 1000.0;
    }
    return value;
}

int read_i4(const std::string& field, const std::string& file, long line) {
    const std::string s = squeeze(field);
    int value = 0;
    if (s.empty()) {
        return 0;
    }
    // Out-of-range values set ec and are reported as not an integer, the same as bad characters.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) {
        throw InputError(at_line(file, line, "'" + field + "' is not an integer"));
    }
    return value;
}

// `name` is the three-column field (columns 14-16), so the comparisons include trailing blanks.
// Any selector other than ca, bb or aa selects nothing.
bool selected(std::string_view selector, const std::string& name) {
    if (selector == "ca") {
        return name == "CA ";
    }
    if (selector == "bb") {
        return name == "CA " || name == "N  " || name == "C  ";
    }
    return selector == "aa";
}

// Element (i,j) of u sits at u[i + 3j]. The point is first shifted by -c and then by t. Example:
// identity u, c = (1,2,3), t = 0 maps (1,2,3) to (0,0,0).
std::array<double, 3> transform(const Mat3& u, const std::array<double, 3>& c,
                                const std::array<double, 3>& t, double x, double y, double z) {
    std::array<double, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        out[i] = u[i] * (x - c[0]) + u[i + 3] * (y - c[1]) + u[i + 6] * (z - c[2]) + t[i];
    }
    return out;
}

}  // namespace

std::optional<int> get_num_atm(std::string_view selector, const std::string& file) {
    std::error_code ec;
    // Not a regular file, or a file that cannot be opened, gives no count instead of an exception.
    // scan_block can still throw InputError if there is no ATOM record.
    if (!std::filesystem::is_regular_file(file, ec) || !std::ifstream(file)) {
        return std::nullopt;
    }
    int count = 0;
    scan_block(file, [&](const AtomRecord& a) {
        // The first HETATM stops the count, so ATOM records after it are not counted.
        if (a.type == "HETATM") {
            return false;
        }
        if (selected(selector, a.name)) {
            ++count;
        }
        return true;
    });
    return count;
}

int read_pdb(std::string_view selector, const std::string& file, std::span<double> xyz) {
    std::size_t n = 0;
    scan_block(file, [&](const AtomRecord& a) {
        if (selected(selector, a.name)) {
            // Checked before writing, so at most xyz.size()/3 atoms are stored and the rest of xyz
            // is left alone. HETATM records count here, unlike in get_num_atm.
            if (3 * n + 3 > xyz.size()) {
                throw InputError(at_line(file, a.line, "more selected atoms than the " +
                                                           std::to_string(xyz.size() / 3) + " expected"));
            }
            xyz[3 * n] = read_f83(a.x, file, a.line);
            xyz[3 * n + 1] = read_f83(a.y, file, a.line);
            xyz[3 * n + 2] = read_f83(a.z, file, a.line);
            ++n;
        }
        return true;
    });
    return static_cast<int>(n);
}

int read_bb(const std::string& file, std::span<std::string> names, std::span<double> xyz,
            std::ostream& out) {
    // Capacity in residues is bounded by both spans. Example: 10 names and 60 coordinates give 6
    // residues.
    const std::size_t capacity = std::min(names.size(), xyz.size() / 9);
    // One flag each for N, CA and C of every residue seen, in that order.
    std::vector<std::array<bool, 3>> found;
    std::optional<std::string> previous;
    scan_block(file, [&](const AtomRecord& a) {
        // Residue numbers are compared as raw four-column text. Only a change from the previous
        // record starts a residue, so a number that recurs later opens a new one.
        if (!previous || a.resnum != *previous) {
            if (found.size() == capacity) {
                throw InputError(at_line(file, a.line, "more residues than the " +
                                                           std::to_string(capacity) + " expected"));
            }
            found.push_back({false, false, false});
            previous = a.resnum;
            names[found.size() - 1] = a.resname;
        }
        int atom = -1;
        if (a.name == "N  ") {
            atom = 0;
        } else if (a.name == "CA ") {
            atom = 1;
        } else if (a.name == "C  ") {
            atom = 2;
        }
        if (atom >= 0) {
            const std::size_t k = found.size() - 1;
            // Nine values per residue: N at 9k..9k+2, CA at 9k+3..9k+5, C at 9k+6..9k+8. Example:
            // k = 2 with CA gives col 21. A repeated atom name overwrites the earlier one.
            const std::size_t col = 9 * k + 3 * static_cast<std::size_t>(atom);
            found[k][static_cast<std::size_t>(atom)] = true;
            xyz[col] = read_f83(a.x, file, a.line);
            xyz[col + 1] = read_f83(a.y, file, a.line);
            xyz[col + 2] = read_f83(a.z, file, a.line);
        }
        return true;
    });
    // Reporting runs after the whole scan. Slots of missing atoms keep the caller's values.
    for (std::size_t k = 0; k < found.size(); ++k) {
        for (std::size_t atom = 0; atom < 3; ++atom) {
            if (!found[k][atom] && names[k] != "ACE") {
                out << list_write({"Error in reading pdb file ", file});
                out << list_write({static_cast<int>(k + 1), static_cast<int>(atom + 1)});
            }
        }
    }
    return static_cast<int>(found.size());
}

void write_pdb(const std::string& in, const std::string& out, const Mat3& u,
               const std::array<double, 3>& c, const std::array<double, 3>& t) {
    std::error_code ec;
    // Equal names are refused outright. Otherwise an existing output is compared by file identity,
    // so another path to the input is also refused. The error_code overloads keep filesystem
    // errors from throwing here.
    if (in == out || (std::filesystem::exists(out, ec) && std::filesystem::equivalent(in, out, ec))) {
        throw FileError(out + ": refusing to write over the input file");
    }
    static const FtnFormat record("(A6,7X,A3,1X,A3,2X,I4,4X,3F8.3)");
    std::string text;
    // All output is built in memory first, so a parse error thrown during the scan leaves `out`
    // unwritten.
    const std::optional<std::string> end = scan_block(in, [&](const AtomRecord& a) {
        const auto p = transform(u, c, t, read_f83(a.x, in, a.line), read_f83(a.y, in, a.line),
                                 read_f83(a.z, in, a.line));
        // The residue number is re-read as an integer so that I4 right-justifies it; a non-numeric
        // field throws InputError.
        record.append(text, std::initializer_list<FtnValue>{a.type, a.name, a.resname,
                                                             read_i4(a.resnum, in, a.line), p[0],
                                                             p[1], p[2]});
        return true;
    });
    // The closing record is the type that ended the block, or "END" when the file ended inside it.
    text += ftn("(A6)", {end ? *end : std::string("END")});
    write_work_file(out, text);
}

void write_bb(const std::string& out, int nres, std::span<const std::string> names,
              std::span<const double> xyz, const Mat3& u, const std::array<double, 3>& c,
              const std::array<double, 3>& t) {
    // A zero or negative nres writes only the END record.
    const std::size_t n = nres > 0 ? static_cast<std::size_t>(nres) : 0;
    // Sizes are checked before any element is read, so short spans fail with invalid_argument
    // rather than reading past them.
    if (names.size() < n || xyz.size() < 9 * n) {
        throw std::invalid_argument("write_bb: fewer names or coordinates than residues");
    }
    static const FtnFormat record("('ATOM',2X,I5,2X,A3,1X,A3,2X,I4,4X,3F8.3)");
    // Same N, CA, C order as the offsets read_bb fills.
    static const char* const c_backbone[3] = {"N  ", "CA ", "C  "};
    std::string text;
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t a = 0; a < 3; ++a) {
            const std::size_t col = 9 * k + 3 * a;
            const auto p = transform(u, c, t, xyz[col], xyz[col + 1], xyz[col + 2]);
            // Serials run 3k+a+1: residue k = 1 with CA (a = 1) gives serial 5 and residue number
            // 2.
            record.append(text, std::initializer_list<FtnValue>{static_cast<int>(3 * k + a + 1), c_backbone[a],
                                                                 names[k], static_cast<int>(k + 1), p[0],
                                                                 p[1], p[2]});
        }
    }
    text += "END\n";
    write_work_file(out, text);
}

}  // namespace kevra
