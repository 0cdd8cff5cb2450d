// Sequential text-file input: free-format, whole-record and fixed-column reads.
#include "common/freeformat.hpp"

#include <errno.h>     // for errno, ENOENT
#include <sys/stat.h>  // for stat

#include <cctype>        // for tolower
#include <charconv>      // for from_chars
#include <cmath>         // for isfinite
#include <limits>        // for numeric_limits
#include <streambuf>     // for streambuf
#include <system_error>  // for errc

#include "common/error.hpp"  // for InputError, FileError, at_line, cannot_open, in_quotes, printable

namespace kevra {

namespace {

// Only space, tab and carriage return count as blanks. A record never holds its '\n', and a '\r'
// left inside a record still separates items.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Builds the count message, with the singular for one. For example (1, 0) gives "expected 1 value,
// found 0" and (6, 4) gives "expected 6 values, found 4".
std::string count_text(std::size_t expected, std::size_t found) {
    return "expected " + std::to_string(expected) + (expected == 1 ? " value" : " values") +
           ", found " + std::to_string(found);
}

// A Fortran integer item: optional sign, then digits only.
bool parse_int(std::string_view s, int& v) {
    // std::from_chars takes a leading '-' but not a '+', so a '+' is stripped here. The check that
    // follows refuses "+-5", which would otherwise read as -5.
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s[0] == '-') {
            return false;
        }
    }
    // An empty item, or one that was only "+", is no integer.
    if (s.empty()) {
        return false;
    }
    // The whole item must be used. "12x" stops at 'x' and is refused, and a value outside int
    // gives errc::result_out_of_range and is refused too.
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

// The non-finite items a Fortran read takes, in any letter case: NaN, and
// Inf or Infinity with an optional sign.
bool parse_nonfinite(std::string_view s, double& v) {
    // Compares `a`, folded to lower case, with `b`, which must already be lower case.
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (std::tolower(static_cast<unsigned char>(a[k])) != b[k]) {
                return false;
            }
        }
        return true;
    };
    // NaN takes no sign here. "-nan" loses its sign below and then matches neither infinity
    // spelling, so it is refused.
    if (same(s, "nan")) {
        v = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    // The sign is recorded before it is removed, so "-Infinity" gives -inf.
    const bool negative = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        s.remove_prefix(1);
    }
    if (same(s, "inf") || same(s, "infinity")) {
        v = negative ? -std::numeric_limits<double>::infinity()
                     : std::numeric_limits<double>::infinity();
        return true;
    }
    return false;
}

// A Fortran real item: optional sign, digits with an optional point, an
// optional exponent introduced by E, e, D or d; or a non-finite item.
bool parse_real(std::string_view s, double& v) {
    // "NaN" and "Inf" have no digits and would be refused by the scan below, so they are tried
    // first. The scan copies the item into `buf` in a form std::from_chars accepts.
    if (parse_nonfinite(s, v)) {
        return true;
    }
    char buf[128];
    // Items of 128 characters or more are refused outright; this keeps every write into `buf` in
    // bounds.
    if (s.empty() || s.size() >= sizeof buf) {
        return false;
    }
    std::size_t n = 0;
    std::size_t k = 0;
    if (s[k] == '+' || s[k] == '-') {
        buf[n++] = s[k++];
    }
    // `digits` is set by a digit on either side of the point. So "5." and ".5" pass, while "." and
    // "-." are refused.
    bool digits = false;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') {
        buf[n++] = s[k++];
        digits = true;
    }
    if (k < s.size() && s[k] == '.') {
        buf[n++] = s[k++];
        while (k < s.size() && s[k] >= '0' && s[k] <= '9') {
            buf[n++] = s[k++];
            digits = true;
        }
    }
    if (!digits) {
        return false;
    }
    // Anything after the mantissa must start an exponent, so "1.0x" is refused. The Fortran letter
    // becomes 'e': "1.5D-3" is handed on as "1.5e-3".
    if (k < s.size()) {
        const char c = s[k];
        if (c != 'E' && c != 'e' && c != 'D' && c != 'd') {
            return false;
        }
        buf[n++] = 'e';
        ++k;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) {
            buf[n++] = s[k++];
        }
        // An exponent letter or sign with no digits after it, as in "1e" or "1e+", is refused.
        if (k == s.size()) {
            return false;
        }
        while (k < s.size()) {
            if (s[k] < '0' || s[k] > '9') {
                return false;
            }
            buf[n++] = s[k++];
        }
    }
    // std::from_chars refuses a leading '+', so it is skipped; a '-' stays. A value out of
    // double's range, such as "1e999", gives result_out_of_range and fails.
    const char* first = buf[0] == '+' ? buf + 1 : buf;
    auto res = std::from_chars(first, buf + n, v);
    return res.ec == std::errc() && res.ptr == buf + n;
}

}  // namespace

// Reads one character at a time from the stream buffer, so the length cap is checked before the
// string can grow past it.
bool read_record(std::istream& in, std::string& s, std::string_view file, long line) {
    using traits = std::istream::traits_type;
    s.clear();
    // The sentry with noskipws true keeps leading blanks. A stream that has already failed or
    // ended gives false without reading.
    const std::istream::sentry ok(in, true);
    if (!ok) {
        return false;
    }
    std::streambuf& buf = *in.rdbuf();
    for (;;) {
        traits::int_type c = traits::eof();
        try {
            c = buf.sbumpc();
        } catch (...) {
            // A failed read(2) of the file buffer, as std::getline reports it.
            in.setstate(std::ios::badbit);
            return false;
        }
        // As with std::getline, a last record with no line end is still returned true with only
        // eofbit set. Only an empty result also sets failbit.
        if (traits::eq_int_type(c, traits::eof())) {
            in.setstate(s.empty() ? std::ios::eofbit | std::ios::failbit : std::ios::eofbit);
            return !s.empty();
        }
        // The '\n' is consumed but not stored; a '\r' before it is left for the caller.
        if (traits::to_char_type(c) == '\n') {
            return true;
        }
        // The test comes before the push. A record of exactly c_maxRecordLength characters is
        // accepted, and the first character beyond that throws.
        if (s.size() == c_maxRecordLength) {
            throw InputError(
                at_line(file, line,
                        "record longer than " + std::to_string(c_maxRecordLength) + " characters"));
        }
        s.push_back(traits::to_char_type(c));
    }
}

bool is_missing(const std::filesystem::path& path) {
    struct stat st {};
    // errno is read only after stat has failed. stat follows links, so a link to nothing gives
    // ENOENT and counts as missing.
    return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

void open_input(std::ifstream& in, const std::filesystem::path& path, std::string_view name) {
    std::error_code ec;
    // A directory is refused by name before the open, because the open itself need not fail for
    // one. Passing `ec` keeps is_directory from throwing; on error it answers false and the open
    // reports the cause.
    if (std::filesystem::is_directory(path, ec)) {
        throw FileError(printable(name) + ": cannot open (a directory)");
    }
    // Cleared so that a stale errno is not reported. If the open fails without setting errno, the
    // message carries no cause.
    errno = 0;
    in.open(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        // The stream keeps the errno of the open(2) that failed.
        const int err = errno;
        throw FileError(err != 0 ? cannot_open(name, err) : printable(name) + ": cannot open");
    }
}

FreeReader::FreeReader(const std::filesystem::path& path, std::string name)
    : name_(name.empty() ? path.string() : std::move(name)) {
    open_input(in_, path, name_);
}

bool FreeReader::getline(std::string& s) {
    // The record being read is line_ + 1; that number goes into the message for a record that is
    // too long.
    if (!read_record(in_, s, name_, line_ + 1)) {
        // badbit marks a read error and throws. A plain end of file returns false.
        if (in_.bad()) {
            throw FileError(printable(name_) + ": read error");
        }
        return false;
    }
    // One trailing '\r' is stripped, so files with CRLF line ends read like LF files.
    if (!s.empty() && s.back() == '\r') {
        s.pop_back();
    }
    // line_ counts only records that were read successfully.
    ++line_;
    return true;
}

// While entry() is active, the entry's name, index and count go before `what` in the message.
void FreeReader::fail(long line, std::string_view what) const {
    if (entry_what_ == nullptr) {
        throw InputError(at_line(name_, line, what));
    }
    throw InputError(at_line(name_, line,
                             std::string(entry_what_) + " " + std::to_string(entry_index_) + " of " +
                                 std::to_string(entry_count_) + ": " + std::string(what)));
}

// peek consumes nothing. Remaining records that hold only blanks still count as not at end.
bool FreeReader::at_end() { return in_.peek() == std::ifstream::traits_type::eof(); }

// Clearing rec_ and have_record_ makes every read start on a fresh record, so the rest of the
// previous read's last record is dropped. after_comma_ starts true, so a comma before the first
// item fails.
void FreeReader::read(std::size_t n) {
    items_.clear();
    item_lines_.clear();
    rec_.clear();
    pos_ = 0;
    have_record_ = false;
    after_comma_ = true;
    // n = 0 consumes exactly one record, blank or not, and takes no items.
    if (n == 0) {
        if (!getline(rec_)) {
            fail(line_ + 1, "unexpected end of file");
        }
        return;
    }
    take(n);
}

// Unlike read(), this keeps items_, rec_, pos_ and after_comma_, so it goes on in the middle of
// the current record.
void FreeReader::extend(std::size_t n) { take(n); }

void FreeReader::take(std::size_t n) {
    // Blanks separate items, and so does one comma among blanks (the end of a
    // record counts as a blank); a comma with no item before it would be a
    // null value, which the system never writes.
    while (items_.size() < n) {
        // A record with only blanks yields no items, so the loop comes back here and takes the
        // next one. This is how blank records are passed over.
        if (!have_record_ || pos_ >= rec_.size()) {
            if (!getline(rec_)) {
                const std::size_t found = items_.size();
                fail(found == 0 ? line_ + 1 : item_lines_.back(), count_text(n, found));
            }
            have_record_ = true;
            pos_ = 0;
        }
        const std::string& rec = rec_;
        std::size_t& k = pos_;
        // Stops as soon as `n` items are held and leaves pos_ where it stopped, so extend() can
        // take further items from the same record.
        while (k < rec.size() && items_.size() < n) {
            if (is_blank(rec[k])) {
                ++k;
                continue;
            }
            if (rec[k] == ',') {
                // after_comma_ is cleared only by an item; a record end does not clear it. So
                // ",1", "1,,2" and a comma ending one record followed by a comma starting the next
                // all fail.
                if (after_comma_) {
                    fail(line_, "empty value between separators");
                }
                after_comma_ = true;
                ++k;
                continue;
            }
            const std::size_t start = k;
            while (k < rec.size() && !is_blank(rec[k]) && rec[k] != ',') {
                ++k;
            }
            // The item is never empty, because rec[k] was neither a blank nor a comma.
            std::string_view item(rec.data() + start, k - start);
            if (item[0] == '/') {
                fail(line_, "'/' ends a read early: not supported");
            }
            // A repeat count is digits and then '*' as the first other character. "3*1.0" is
            // refused. "1.0*2" and "*5" pass as items here and fail only when converted.
            const auto star = item.find('*');
            if (star != std::string_view::npos && star > 0 &&
                item.find_first_not_of("0123456789") == star) {
                fail(line_, "repeat count in " + in_quotes(item) + ": not supported");
            }
            // The text is copied, because rec_ is overwritten by the next record.
            items_.emplace_back(item);
            item_lines_.push_back(line_);
            after_comma_ = false;
        }
    }
}

int FreeReader::integer(std::size_t k) const {
    int v = 0;
    // at() throws std::out_of_range for k >= count(); after that, items_[k] is in range.
    if (!parse_int(items_.at(k), v)) {
        fail(item_lines_.at(k), in_quotes(items_[k]) + " is not an integer");
    }
    return v;
}

double FreeReader::real(std::size_t k) const {
    // Infinity and NaN parse here and are refused just below with their own message, unlike a
    // malformed item.
    const double v = real_or_nonfinite(k);
    if (!std::isfinite(v)) {
        fail(item_lines_.at(k), in_quotes(items_[k]) + " is not a finite number");
    }
    return v;
}

double FreeReader::real_or_nonfinite(std::size_t k) const {
    double v = 0.0;
    if (!parse_real(items_.at(k), v)) {
        fail(item_lines_.at(k), in_quotes(items_[k]) + " is not a number");
    }
    return v;
}

std::string_view FreeReader::text(std::size_t k) const { return items_.at(k); }

std::vector<double> FreeReader::reals(std::size_t n) {
    // Reads first and then converts in order, so the first bad item throws, naming its own line.
    read(n);
    std::vector<double> v(n);
    for (std::size_t k = 0; k < n; ++k) {
        v[k] = real(k);
    }
    return v;
}

std::vector<int> FreeReader::integers(std::size_t n) {
    read(n);
    std::vector<int> v(n);
    for (std::size_t k = 0; k < n; ++k) {
        v[k] = integer(k);
    }
    return v;
}

std::string FreeReader::record() {
    std::string s;
    if (!getline(s)) {
        // The line named is the record that was expected next.
        fail(line_ + 1, "unexpected end of file");
    }
    return s;
}

bool FreeReader::next_record(std::string& line) { return getline(line); }

void FreeReader::skip() { (void)record(); }

void FreeReader::read_i4_groups(int groups_per_record, std::span<int> values) {
    // A groups_per_record of zero or less gives per_record 0. One record is then read and no value
    // is stored.
    const std::size_t per_record =
        static_cast<std::size_t>(groups_per_record > 0 ? groups_per_record : 0) * 3;
    std::string rec;
    std::size_t next = 0;
    do {
        if (!getline(rec)) {
            // Before any value the missing record is the next one. After some values it is the
            // last record read.
            fail(next == 0 ? line_ + 1 : line_, count_text(values.size(), next));
        }
        for (std::size_t f = 0; f < per_record && next < values.size(); ++f) {
            // Group g, field j of the group: 14 columns per group, 4 per field.
            const std::size_t col = (f / 3) * 14 + (f % 3) * 4;
            std::string digits;
            // Blanks anywhere in the field are dropped, so " 1 2" reads as 12. Columns past the
            // end of a short record count as blank.
            for (std::size_t c = col; c < col + 4 && c < rec.size(); ++c) {
                if (rec[c] != ' ') {
                    digits.push_back(rec[c]);
                }
            }
            int v = 0;
            // An all-blank field leaves v at 0 without parsing.
            if (!digits.empty() && !parse_int(digits, v)) {
                const std::string field = col < rec.size() ? rec.substr(col, 4) : std::string();
                fail(line_, in_quotes(field) + " in columns " + std::to_string(col + 1) + "-" +
                                std::to_string(col + 4) + " is not an integer");
            }
            values[next++] = v;
        }
        // Without this break, a per_record of 0 would read records forever while values remain.
        if (per_record == 0) {
            break;
        }
    } while (next < values.size());
}

}  // namespace kevra
