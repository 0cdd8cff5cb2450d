// The $coord structure file: writer, readers and record splitter.
#include "structio/coordfile.hpp"

#include <array>         // for array
#include <charconv>      // for to_chars
#include <cmath>         // for isfinite
#include <optional>      // for optional
#include <stdexcept>     // for invalid_argument
#include <vector>        // for vector

#include "common/error.hpp"        // for FileError, InputError, NumericError, at_line, in_quotes
#include "common/freeformat.hpp"   // for FreeReader, is_missing
#include "common/ftn_format.hpp"   // for FtnFormat, list_write
#include "common/workfile.hpp"     // for write_work_file
#include "structio/elements.hpp"   // for asym, elem, c_el1, c_el2
#include "structio/numfield.hpp"   // for read_fixed_field
#include "structio/scanner.hpp"    // for readl

namespace kevra {

namespace {

// Only checks that the arrays can hold nat atoms; nat of 0 or less needs no room. For example, nat
// = 2 needs at least 6 coordinates and 2 element slots.
void check_extents(int nat, std::size_t nxyz, std::size_t nat_slots, const char* who) {
    if (nat <= 0) {
        return;
    }
    const auto n = static_cast<std::size_t>(nat);
    if (nxyz < 3 * n || nat_slots < n) {
        throw std::invalid_argument(std::string(who) + ": arrays shorter than the atom count");
    }
}


// The echo banner shared by rd and rdo: a rule, "reading ..." followed by the file name, and the
// rule again, each written through list_write.
void write_banner(const std::string& file, std::ostream& out) {
    static constexpr std::string_view c_rule = "        =========================";
    out << list_write({c_rule});
    out << list_write({std::string_view("        reading ... "), file});
    out << list_write({c_rule});
}

bool matches(const Symbol2& symbol, char c0, char c1) { return symbol[0] == c0 && symbol[1] == c1; }

/// Element number 1..98 whose lower- or upper-case symbol begins `word`, 0 if none.
int reader_element(const std::string& word) {
    // A word shorter than two characters is padded with blanks, so "c" is compared as c followed
    // by a blank, and an empty word as two blanks.
    const char c0 = word.size() > 0 ? word[0] : ' ';
    const char c1 = word.size() > 1 ? word[1] : ' ';
    // Both symbol lists are scanned side by side, and the first index that matches in either list
    // wins; element numbers count from 1.
    for (std::size_t j = 0; j < c_el1.size(); ++j) {
        if (matches(c_el1[j], c0, c1) || matches(c_el2[j], c0, c1)) {
            return static_cast<int>(j) + 1;
        }
    }
    return 0;
}

/// Value of a token that passed the ten-column test, read as (F20.10).
double token_value(std::string_view token) {
    std::optional<double> v;
    if (token.find('.') != std::string_view::npos) {
        v = read_fixed_field(token, 20, 10);
    } else {
        // Only a token without a point is changed: its first 20 characters get ".0" appended
        // before the read.
        std::string t(token.substr(0, 20));
        t += ".0";
        v = read_fixed_field(t, 20, 10);
    }
    // A token can pass the ten-column test of is_number_token and still fail here, because this
    // read covers twenty columns at ten decimals.
    if (!v) {
        throw InputError(in_quotes(token) + " is not a number");
    }
    return *v;
}

/// A value as a message shows it, in its shortest exact form ("1e+10").
std::string shortest(double v) {
    char buf[32];
    // Without a format, to_chars gives the shortest text that reads back to the same double; 32
    // characters hold any double.
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

bool is_number_token(std::string_view token) { return read_fixed_field(token, 10, 5).has_value(); }

}  // namespace

void require_coord_field(const std::string& file, double v, int width, std::size_t atom,
                         std::size_t coord) {
    // 12 decimals and the point take 13 columns, a blank one more; the sign
    // takes a column of what is left.
    double above = 1.0;
    // The loop leaves above at 10^(width-14). For width 24 it runs 10 times, giving 1e10 and a
    // lower bound of -1e9; a width of 14 or less leaves above at 1.
    for (int k = 0; k < width - 14; ++k) {
        above *= 10.0;
    }
    // NaN fails both comparisons and an infinity fails one, so both fall through to the throw,
    // which names them by nonfinite_text instead of a value.
    if (v > -above / 10.0 && v < above) {
        return;
    }
    throw NumericError(printable(file) + ": structure not written: coordinate " + std::to_string(coord) +
                       " of atom " + std::to_string(atom) + " is " +
                       (std::isfinite(v) ? shortest(v) + " Bohr, too large for its field"
                                         : std::string(nonfinite_text(v))));
}

void wrc(const std::string& file, int nat, std::span<const double> xyz, std::span<const int> at) {
    check_extents(nat, xyz.size(), at.size(), "wrc");
    // Parsed once, on first use, and then shared by every later call.
    static const FtnFormat c_atomRecord("(3F24.12,5X,A2)");
    std::string text = "$coord\n";
    // Every coordinate is checked while the text is still built in memory, so a bad one throws
    // before write_work_file is reached.
    for (int i = 0; i < nat; ++i) {
        const auto k = static_cast<std::size_t>(i);
        for (std::size_t c = 0; c < 3; ++c) {
            require_coord_field(file, xyz[3 * k + c], 24, k + 1, c + 1);
        }
        const std::string symbol = asym(at[k]);
        const FtnValue values[] = {xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2], symbol};
        c_atomRecord.append(text, values);
    }
    text += "$end\n";

    write_work_file(file, text);
}

int rd0(const std::string& file) {
    // Checked before FreeReader opens anything, so a missing file gives 0 instead of an error.
    if (is_missing(file)) {
        return 0;
    }
    FreeReader in(file);
    std::string record;
    std::vector<double> values;
    int count = 0;
    while (in.next_record(record)) {
        const std::string_view buffer = std::string_view(record).substr(0, c_recordLength);
        if (buffer.find("$redu") != std::string_view::npos ||
            buffer.find("$user") != std::string_view::npos) {
            break;
        }
        // Only records where readl finds exactly three numbers count; a record with two or four
        // numbers does not.
        if (readl(buffer, values, static_cast<int>(c_recordLength)) == 3) {
            ++count;
        }
    }
    return count;
}

void read_coord_block(FreeReader& in, int nat, std::span<double> xyz, AtomRecords rule) {
    for (int i = 0; i < nat; ++i) {
        // Built for each atom so that i, the number of atoms read so far, enters the message. With
        // nat 3 and "$end" on the third atom record, it reads "ends after 2 of its 3".
        const auto ends_early = [&](long line) {
            return InputError(at_line(in.name(), line,
                                      "the $coord block ends after " + std::to_string(i) + " of its " +
                                          std::to_string(nat) + " atom records"));
        };
        // This is the line the atom's record must stand on: the one after the line the reader last
        // finished.
        const long record = in.line() + 1;
        try {
            in.read(3);
        } catch (const InputError&) {
            // If nothing was read and the file is at its end, the block stopped at end of file,
            // and the error is reported on the line after the last one.
            if (in.count() == 0 && in.at_end()) {
                throw ends_early(in.line() + 1);
            }
            // If the read stopped on a "$" record such as "$end", the block ended early; any other
            // failure, such as a malformed value, is rethrown unchanged.
            if (in.count() > 0 && in.text(0).front() == '$') {
                throw ends_early(in.item_line(0));
            }
            throw;
        }
        // A read that succeeds can still have a "$" item first, and that also ends the block.
        if (in.text(0).front() == '$') {
            throw ends_early(in.item_line(0));
        }
        // With Own, the three values must come from that one record. A read that continued onto a
        // later record, after a blank or short atom record, leaves the reader on another line and
        // fails here.
        if (rule == AtomRecords::Own && in.line() != record) {
            throw InputError(at_line(in.name(), record, "expected 3 values, found fewer"));
        }
        for (std::size_t k = 0; k < 3; ++k) {
            xyz[3 * static_cast<std::size_t>(i) + k] = in.real(k);
        }
    }
}

void rd(bool echo, const std::string& file, int nat, std::span<double> xyz, std::span<int> at,
        std::ostream& out) {
    check_extents(nat, xyz.size(), at.size(), "rd");
    {
        // The first pass runs in its own scope, so this reader closes before the second one opens;
        // a bad coordinate throws before any banner is written.
        FreeReader in(file);
        in.skip();
        // x, y, z must stand on the atom's own record: the element pass below
        // takes one record per atom.
        read_coord_block(in, nat, xyz, AtomRecords::Own);
    }
    if (echo) {
        write_banner(file, out);
    }

    FreeReader in(file);
    in.skip();
    std::array<double, c_cutNumbers> numbers{};
    std::array<std::string, c_cutWords> words;
    for (int i = 0; i < nat; ++i) {
        // The second pass takes one whole record per atom, which is why the first pass required
        // each atom's values on its own record.
        const std::string record = in.record();
        try {
            cutline(record, numbers, words);
        } catch (const InputError& e) {
            // cutline's message carries no file or line, so both are added here.
            throw InputError(at_line(file, in.line(), e.what()));
        }
        // Only the first word is matched; the numbers that cutline collects are not used.
        if (const int z = reader_element(words[0]); z != 0) {
            at[static_cast<std::size_t>(i)] = z;
        }
    }
}

CutCounts cutline(std::string_view record, std::span<double> numbers, std::span<std::string> words) {
    // Word slots are emptied first, so a slot no token reaches reads empty; number slots are not
    // cleared.
    for (std::string& w : words) {
        w.clear();
    }
    const std::string_view buffer = record.substr(0, c_recordLength);
    CutCounts counts;
    auto convert = [&](std::string_view token) {
        if (is_number_token(token)) {
            const double v = token_value(token);
            // Counts keep growing past the slots, so the caller sees how many tokens were dropped:
            // eleven numbers fill ten slots and return a count of 11.
            if (static_cast<std::size_t>(counts.numbers) < numbers.size()) {
                numbers[static_cast<std::size_t>(counts.numbers)] = v;
            }
            ++counts.numbers;
        } else {
            if (static_cast<std::size_t>(counts.words) < words.size()) {
                words[static_cast<std::size_t>(counts.words)] = token.substr(0, c_wordLength);
            }
            ++counts.words;
        }
    };
    std::size_t start = 0;
    bool in_token = false;
    // A token starts at the first non-separator character and ends at the next blank or tab.
    for (std::size_t j = 0; j < buffer.size(); ++j) {
        const bool separator = buffer[j] == ' ' || buffer[j] == '\t';
        if (!separator && !in_token) {
            start = j;
            in_token = true;
        } else if (separator && in_token) {
            convert(buffer.substr(start, j - start));
            in_token = false;
        }
    }
    // A token that reaches the end of the buffer has no separator after it, so it is converted
    // here.
    if (in_token) {
        convert(buffer.substr(start));
    }
    return counts;
}

TokenKind checktype(std::string_view token, double& value, std::string& text) {
    text.clear();
    // Cut to the same 128 columns as a record, so a word keeps at most 128 characters; for a word,
    // value is left untouched.
    const std::string_view t = token.substr(0, c_recordLength);
    if (!is_number_token(t)) {
        text = t;
        return TokenKind::Word;
    }
    value = token_value(t);
    return TokenKind::Number;
}

int rdo0(const std::string& file) {
    if (is_missing(file)) {
        return 0;
    }
    FreeReader in(file);
    std::string record;
    while (in.next_record(record)) {
        // Only the first 128 columns of each record are searched, and the first match ends the
        // search.
        if (record.substr(0, c_recordLength).find("$atoms") != std::string::npos) {
            // read(1) takes the next free-format item after the "$atoms" record, and integer(0)
            // converts it.
            in.read(1);
            return in.integer(0);
        }
    }
    return 0;
}

void rdo(bool echo, const std::string& file, int nat, std::span<double> xyz, std::span<int> at,
         std::ostream& out) {
    check_extents(nat, xyz.size(), at.size(), "rdo");
    // The banner is written before the search, so a file without "$atoms" still gets it.
    if (echo) {
        write_banner(file, out);
    }
    FreeReader in(file);
    std::string record;
    bool found = false;
    while (!found && in.next_record(record)) {
        found = record.substr(0, c_recordLength).find("$atoms") != std::string::npos;
    }
    if (!found) {
        return;
    }
    in.skip();
    for (int i = 0; i < nat; ++i) {
        const auto k = static_cast<std::size_t>(i);
        in.read(5);
        (void)in.real(1);  // read and not used, but it must be a number
        for (std::size_t c = 0; c < 3; ++c) {
            xyz[3 * k + c] = in.real(2 + c);
        }
        // Item 0 is the symbol; only its first two characters go to elem.
        at[k] = elem(in.text(0).substr(0, 2));
    }
}

}  // namespace kevra
