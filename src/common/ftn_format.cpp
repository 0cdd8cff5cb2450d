// Fortran-style formatted and list-directed output.
#include "common/ftn_format.hpp"

#include <charconv>   // for to_chars
#include <cmath>      // for isfinite, isnan, signbit
#include <cstdlib>    // for llabs
#include <stdexcept>  // for invalid_argument
#include <vector>     // for vector

namespace kevra {

namespace {

// Writer and mismatch() switch on these. The ops table in mismatch() is indexed by the
// enumerator's value, so it must follow this order.
enum class Op { Group, Int, Fixed, Exp, Gen, Alpha, Logical, Skip, Text, Slash, Colon };

// One edit descriptor or a parenthesized group. Writer::run repeats the whole node `repeat` times;
// for X the count becomes the width instead.
struct Node {
    Op op = Op::Group;
    int repeat = 1;
    int w = -1;  ///< field width; -1 when not given (A)
    int d = -1;  ///< decimals (F, E, G) or minimum digits (I); -1 when not given
    int e = 0;   ///< exponent digits of Ew.dEe / Gw.dEe; 0 when not given
    std::string text;
    std::vector<Node> children;
};

// The descriptors that take a value. Group, X, text, '/' and ':' take none.
bool is_data(Op op) {
    return op == Op::Int || op == Op::Fixed || op == Op::Exp || op == Op::Gen ||
           op == Op::Alpha || op == Op::Logical;
}

// Searches groups recursively. A format, or reversion part, without any data descriptor could
// never use up a value, so append() refuses it.
bool has_data(std::span<const Node> nodes) {
    for (const Node& n : nodes) {
        if (is_data(n.op) || (n.op == Op::Group && has_data(n.children))) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- fields

void put_stars(std::string& out, int w) {
    // A width of zero or less writes nothing.
    if (w > 0) {
        out.append(static_cast<std::size_t>(w), '*');
    }
}

void put_right(std::string& out, std::string_view s, int w) {
    // A string longer than `w` is written whole. Callers that must respect the width check it
    // first.
    if (static_cast<int>(s.size()) < w) {
        out.append(static_cast<std::size_t>(w) - s.size(), ' ');
    }
    out.append(s);
}

// Infinity and NaN in a numeric field of width w, right-aligned.
void put_nonfinite(std::string& out, double v, int w) {
    // NaN has no sign and needs 3 columns: with w = 2 the field is "**".
    if (std::isnan(v)) {
        if (w < 3) {
            put_stars(out, w);
        } else {
            put_right(out, "NaN", w);
        }
        return;
    }
    // A minus takes one more column. For -inf, w = 6 gives "  -Inf", w = 9 gives "-Infinity" and w
    // = 3 gives "***".
    const bool neg = std::signbit(v);
    const int sign = neg ? 1 : 0;
    if (w < 3 + sign) {
        put_stars(out, w);
    } else if (w < 8 + sign) {
        put_right(out, neg ? "-Inf" : "Inf", w);
    } else {
        put_right(out, neg ? "-Infinity" : "Infinity", w);
    }
}

void put_int(std::string& out, long long v, int w, int m) {
    char buf[32];
    // The magnitude is negated in unsigned arithmetic, so LLONG_MIN does not overflow.
    const unsigned long long mag =
        v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    auto res = std::to_chars(buf, buf + sizeof buf, mag);
    std::string_view digits(buf, static_cast<std::size_t>(res.ptr - buf));
    int ndig = static_cast<int>(digits.size());
    int zeros = 0;
    // m is the minimum digit count, with leading zeros added. For v = -7, w = 5, m = 3: zeros = 2,
    // len = 4, giving " -007".
    if (m >= 0) {
        zeros = m > ndig ? m - ndig : 0;
        if (m == 0 && v == 0) {
            ndig = 0;  // Iw.0 writes a zero value as blanks
            digits = {};
        }
    }
    const int len = (v < 0 ? 1 : 0) + zeros + ndig;
    if (w == 0) {
        w = len;  // I0: minimal width
    }
    // A result wider than the field becomes stars: 12345 in I4 writes "****".
    if (len > w) {
        put_stars(out, w);
        return;
    }
    out.append(static_cast<std::size_t>(w - len), ' ');
    if (v < 0) {
        out.push_back('-');
    }
    out.append(static_cast<std::size_t>(zeros), '0');
    out.append(digits);
}

// Writes sign + body right-justified in w columns; `zero_optional` says that the
// body begins with a 0 that may be dropped when the field has no room for it.
void put_number(std::string& out, bool neg, std::string_view body, bool zero_optional, int w) {
    // Too wide by one, a dropped leading zero may make it fit. For -0.5 in F4.2 the body "0.50"
    // plus sign is 5 columns; the 0 goes, giving "-.50".
    int len = static_cast<int>(body.size()) + (neg ? 1 : 0);
    if (len > w && zero_optional) {
        body.remove_prefix(1);
        --len;
    }
    if (len > w) {
        put_stars(out, w);
        return;
    }
    out.append(static_cast<std::size_t>(w - len), ' ');
    if (neg) {
        out.push_back('-');
    }
    out.append(body);
}

void put_fixed(std::string& out, double v, int w, int d) {
    if (!std::isfinite(v)) {
        put_nonfinite(out, v, w);
        return;
    }
    // The last byte is kept free for the point added when d is 0. A result too long for the buffer
    // (a huge value or many decimals) fails with an error and writes stars.
    char buf[400];
    // signbit keeps the minus for -0.0 and for negative values that round to zero: -0.001 in F5.2
    // gives "-0.00".
    const bool neg = std::signbit(v);
    const double mag = std::fabs(v);
    auto res = std::to_chars(buf, buf + sizeof buf - 1, mag, std::chars_format::fixed, d);
    if (res.ec != std::errc()) {
        put_stars(out, w);
        return;
    }
    // to_chars writes 3.0 with zero decimals as "3"; a Fortran F field needs "3.", so the point is
    // added.
    if (d == 0) {
        *res.ptr++ = '.';
    }
    std::string_view body(buf, static_cast<std::size_t>(res.ptr - buf));
    // "0." alone (d = 0) keeps its zero: a lone point is no number.
    const bool zero_optional = d > 0 && body.size() >= 2 && body[0] == '0' && body[1] == '.';
    put_number(out, neg, body, zero_optional, w);
}

// The exponent part of an E field: "E+dd", "+ddd" or, with e digits, "E+" and
// e digits.  Returns false when the exponent does not fit.
bool exponent_text(int x, int e, char* buf, int& len) {
    // Without `e`: |x| <= 99 gives "E+dd" and 100..999 gives "+ddd" with the E dropped; anything
    // larger fails. With `e`: "E", a sign and exactly `e` digits, failing when |x| >= 10^e. For
    // example x = 5 gives "E+05" and x = -123 gives "-123".
    const int ax = x < 0 ? -x : x;
    int digits;
    int pos = 0;
    if (e > 0) {
        long long limit = 1;
        for (int k = 0; k < e; ++k) {
            limit *= 10;  // e <= 9, checked by the parser
        }
        if (ax >= limit) {
            return false;
        }
        digits = e;
        buf[pos++] = 'E';
    } else if (ax <= 99) {
        digits = 2;
        buf[pos++] = 'E';
    } else if (ax <= 999) {
        digits = 3;
    } else {
        return false;
    }
    buf[pos++] = x < 0 ? '-' : '+';
    int v = ax;
    // Digits are filled right to left, so the leading places are padded with zeros.
    for (int k = digits - 1; k >= 0; --k) {
        buf[pos + k] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    len = pos + digits;
    return true;
}

// Writes the mantissa as 0.ddd. For 1234.5 in E10.3: precision 2 gives "1.23e+03", digits "123", x
// = 4, so the field is " 0.123E+04".
void put_exp(std::string& out, double v, int w, int d, int e) {
    if (!std::isfinite(v)) {
        put_nonfinite(out, v, w);
        return;
    }
    const bool neg = std::signbit(v);
    const double mag = std::fabs(v);
    // Mantissa digits (d of them) and the exponent of the form 0.ddd x 10^x.
    char digits[400];
    int x = 0;
    // Larger d would overrun `digits` and `body`.
    if (d > 350) {
        put_stars(out, w);
        return;
    }
    // Zero gets d zeros and exponent 0: E9.3 gives "0.000E+00".
    if (mag == 0.0) {
        for (int k = 0; k < d; ++k) {
            digits[k] = '0';
        }
    } else {
        char buf[400];
        const int prec = d > 0 ? d - 1 : 0;
        auto res = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific, prec);
        std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
        const auto epos = s.find('e');
        int n = 0;
        for (std::size_t k = 0; k < epos; ++k) {
            if (s[k] != '.') {
                digits[n++] = s[k];
            }
        }
        int ex = 0;
        std::from_chars(s.data() + epos + (s[epos + 1] == '+' ? 2 : 1), s.data() + s.size(), ex);
        // d.dd x 10^ex equals 0.ddd x 10^(ex+1).
        x = ex + 1;
        if (d == 0) {
            // The single rounded digit shows whether 0.d rounds up to the next power. 7.0 is
            // 0.7E+01, which rounds to 0.E+02; 3.0 gives 0.E+01.
            x = digits[0] >= '5' ? ex + 2 : ex + 1;  // 0.E+xx: only the magnitude survives
        }
    }
    char expo[16];
    int elen = 0;
    if (!exponent_text(x, e, expo, elen)) {
        put_stars(out, w);
        return;
    }
    char body[420];
    int n = 0;
    body[n++] = '0';
    body[n++] = '.';
    for (int k = 0; k < d; ++k) {
        body[n++] = digits[k];
    }
    for (int k = 0; k < elen; ++k) {
        body[n++] = expo[k];
    }
    // The leading 0 is optional. For 1234.5 in E9.3 the body "0.123E+04" is 9 columns, and with a
    // minus it would drop to "-.123E+04".
    put_number(out, neg, std::string_view(body, static_cast<std::size_t>(n)), true, w);
}

// The F form of a G field: F(w-n).d and n blanks; a value too wide for the F
// part fills the whole field of w columns with asterisks.
void put_gen_fixed(std::string& out, double v, int w, int d, int nblank) {
    // If the F part has no column at all, the whole field is stars.
    if (w - nblank < 1) {
        put_stars(out, w);
        return;
    }
    const std::size_t start = out.size();
    put_fixed(out, v, w - nblank, d);
    // put_fixed writes stars only for a value that does not fit, since finite numbers never begin
    // with '*'. The narrower stars are replaced by w of them, with no trailing blanks.
    if (out.size() > start && out[start] == '*') {
        out.resize(start);
        put_stars(out, w);
        return;
    }
    out.append(static_cast<std::size_t>(nblank), ' ');
}

void put_gen(std::string& out, double v, int w, int d, int e) {
    if (!std::isfinite(v)) {
        put_nonfinite(out, v, w);
        return;
    }
    // The blanks take the place of the exponent: 4 by default, or e + 2 with Ee.
    const int nblank = e > 0 ? e + 2 : 4;
    const double mag = std::fabs(v);
    if (mag == 0.0) {
        if (d == 0) {
            put_exp(out, v, w, d, e);
            return;
        }
        // Zero with d > 0 is written as F(w-n).(d-1): G10.3 gives F6.2 "  0.00" plus 4 blanks.
        put_gen_fixed(out, v, w, d - 1, nblank);
        return;
    }
    if (d <= 0 || d > 350) {
        put_exp(out, v, w, d, e);
        return;
    }
    // The decimal exponent after rounding to d significant digits decides.
    char buf[400];
    // k is the decimal exponent of the value after rounding to d significant digits. For 99.96 in
    // G10.3 the rounding gives "1.00e+02", so k = 3 <= d and F6.0 writes "  100." plus 4 blanks.
    auto res = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific, d - 1);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    const auto epos = s.find('e');
    int ex = 0;
    std::from_chars(s.data() + epos + (s[epos + 1] == '+' ? 2 : 1), s.data() + s.size(), ex);
    const int k = ex + 1;
    // Values below 0.1 after rounding (k < 0), and values with more integer digits than d, go to
    // the E form. k = 0 covers 0.1 up to 1: 0.5 in G10.3 gives F6.3 " 0.500".
    if (k < 0 || k > d) {
        put_exp(out, v, w, d, e);
        return;
    }
    put_gen_fixed(out, v, w, d - k, nblank);
}

void put_logical(std::string& out, bool b, int w) {
    // The letter goes in the last column. A width of zero or less writes nothing.
    if (w > 1) {
        out.append(static_cast<std::size_t>(w - 1), ' ');
    }
    if (w > 0) {
        out.push_back(b ? 'T' : 'F');
    }
}

void put_alpha(std::string& out, std::string_view s, int w) {
    // A without a width writes the whole text. A longer text keeps its leftmost w characters, and
    // a shorter one is right-aligned.
    if (w < 0) {
        out.append(s);
    } else if (static_cast<int>(s.size()) >= w) {
        out.append(s.substr(0, static_cast<std::size_t>(w)));
    } else {
        put_right(out, s, w);
    }
}

[[noreturn]] void mismatch(const Node& n, const FtnValue& v) {
    static const char* const kinds[] = {"an integer", "a real", "a logical", "a text"};
    static const char* const ops[] = {"group", "I", "F", "E", "G", "A", "L", "X", "'", "/", ":"};
    throw std::invalid_argument(std::string("format descriptor ") +
                                ops[static_cast<int>(n.op)] + " cannot write " +
                                kinds[static_cast<int>(v.kind())]);
}

// F and E accept an integer, written as its double value. Any other kind throws.
double as_real(const Node& n, const FtnValue& v) {
    if (v.kind() == FtnValue::Kind::Real) {
        return v.real();
    }
    if (v.kind() == FtnValue::Kind::Integer) {
        return static_cast<double>(v.integer());
    }
    mismatch(n, v);
}

void put_value(std::string& out, const Node& n, const FtnValue& v) {
    // G takes every kind: integers as Iw with no minimum digits, logicals as Lw and text as A.
    // Non-data descriptors write nothing here.
    switch (n.op) {
    case Op::Int:
        if (v.kind() != FtnValue::Kind::Integer) {
            mismatch(n, v);
        }
        put_int(out, v.integer(), n.w, n.d);
        break;
    case Op::Fixed:
        put_fixed(out, as_real(n, v), n.w, n.d);
        break;
    case Op::Exp:
        put_exp(out, as_real(n, v), n.w, n.d, n.e);
        break;
    case Op::Gen:
        switch (v.kind()) {
        case FtnValue::Kind::Integer:
            put_int(out, v.integer(), n.w, -1);
            break;
        case FtnValue::Kind::Real:
            put_gen(out, v.real(), n.w, n.d, n.e);
            break;
        case FtnValue::Kind::Logical:
            put_logical(out, v.logical(), n.w);
            break;
        case FtnValue::Kind::Text:
            put_alpha(out, v.text(), n.w);
            break;
        }
        break;
    case Op::Alpha:
        if (v.kind() != FtnValue::Kind::Text) {
            mismatch(n, v);
        }
        put_alpha(out, v.text(), n.w);
        break;
    case Op::Logical:
        if (v.kind() != FtnValue::Kind::Logical) {
            mismatch(n, v);
        }
        put_logical(out, v.logical(), n.w);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- parser

class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    std::vector<Node> parse_all() {
        skip_blanks();
        // Outer parentheses are optional.
        std::vector<Node> nodes;
        // The outer pair is taken off only when the first '(' closes at the last nonblank
        // character. "(I3)(I4)" is parsed as two top-level groups.
        if (pos_ < s_.size() && s_[pos_] == '(' && outer_parens_enclose_all()) {
            ++pos_;
            nodes = parse_list(true);
        } else {
            nodes = parse_list(false);
        }
        skip_blanks();
        if (pos_ != s_.size()) {
            fail("unexpected text");
        }
        return nodes;
    }

private:
    [[noreturn]] void fail(std::string_view what) const {
        throw std::invalid_argument("format \"" + std::string(s_) + "\": " + std::string(what) +
                                    " at position " + std::to_string(pos_ + 1));
    }

    // Parentheses inside quotes are not counted. A doubled quote closes and at once reopens the
    // text, so "'it''s'" stays quoted throughout.
    bool outer_parens_enclose_all() const {
        int depth = 0;
        char quote = 0;
        for (std::size_t k = pos_; k < s_.size(); ++k) {
            const char c = s_[k];
            if (quote) {
                if (c == quote) {
                    quote = 0;  // a doubled quote reopens at the next character
                }
                continue;
            }
            if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (--depth == 0) {
                    for (std::size_t j = k + 1; j < s_.size(); ++j) {
                        if (s_[j] != ' ') {
                            return false;
                        }
                    }
                    return true;
                }
            }
        }
        // No matching ')' answers false, and parse_list(false) then reports the error.
        return false;
    }

    void skip_blanks() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) {
            ++pos_;
        }
    }

    bool peek_digit() const { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; }

    // Capping the value at 100000 keeps the int from overflowing and bounds every width and count.
    int number() {
        if (!peek_digit()) {
            fail("expected a number");
        }
        long v = 0;
        while (peek_digit()) {
            v = v * 10 + (s_[pos_++] - '0');
            if (v > 100000) {
                fail("number too large");
            }
        }
        return static_cast<int>(v);
    }

    static char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

    // Commas are optional separators, so "I3I4" gives two nodes. A closed list must end at ')',
    // and an open one must not meet one.
    std::vector<Node> parse_list(bool closed) {
        std::vector<Node> nodes;
        for (;;) {
            skip_blanks();
            if (pos_ >= s_.size()) {
                if (closed) {
                    fail("missing ')'");
                }
                return nodes;
            }
            const char c = s_[pos_];
            if (c == ')') {
                if (!closed) {
                    fail("unbalanced ')'");
                }
                ++pos_;
                return nodes;
            }
            if (c == ',') {
                ++pos_;
                continue;
            }
            nodes.push_back(parse_item());
        }
    }

    Node parse_item() {
        Node n;
        int count = -1;
        if (peek_digit()) {
            count = number();
            skip_blanks();
            if (pos_ >= s_.size()) {
                fail("repeat count without a descriptor");
            }
        }
        // pos_ is in range: parse_list has checked it, and after a count it was checked just
        // above.
        const char c = upper(s_[pos_]);
        if (c == '(') {
            ++pos_;
            n.op = Op::Group;
            n.children = parse_list(true);
            n.repeat = count < 0 ? 1 : count;
            return n;
        }
        // A doubled quote character stands for one: 'it''s' gives it's.
        if (c == '\'' || c == '"') {
            if (count >= 0) {
                fail("repeat count before a text");
            }
            n.op = Op::Text;
            ++pos_;
            for (;;) {
                if (pos_ >= s_.size()) {
                    fail("unterminated text");
                }
                if (s_[pos_] == c) {
                    if (pos_ + 1 < s_.size() && s_[pos_ + 1] == c) {
                        n.text.push_back(c);
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                n.text.push_back(s_[pos_++]);
            }
            return n;
        }
        ++pos_;
        n.repeat = count < 0 ? 1 : count;
        switch (c) {
        case '/':
            n.op = Op::Slash;
            return n;
        case ':':
            n.op = Op::Colon;
            return n;
        // The count before X is its width: "3X" is one node of 3 blanks.
        case 'X':
            n.op = Op::Skip;
            n.w = count < 0 ? 1 : count;
            n.repeat = 1;
            return n;
        case 'I':
            n.op = Op::Int;
            n.w = number();
            if (pos_ < s_.size() && s_[pos_] == '.') {
                ++pos_;
                n.d = number();
            }
            return n;
        case 'F':
        case 'E':
        case 'G':
            n.op = c == 'F' ? Op::Fixed : (c == 'E' ? Op::Exp : Op::Gen);
            n.w = number();
            if (n.w == 0 && c != 'F') {
                fail("zero width");
            }
            if (pos_ >= s_.size() || s_[pos_] != '.') {
                fail("expected '.'");
            }
            ++pos_;
            n.d = number();
            // Ee belongs to E and G only. Its range of 1 to 9 keeps exponent_text's power of ten
            // within long long.
            if (c != 'F' && pos_ < s_.size() && upper(s_[pos_]) == 'E') {
                ++pos_;
                n.e = number();
                if (n.e < 1 || n.e > 9) {
                    fail("exponent width out of range");
                }
            }
            // F0.d passes the test above and is refused here, after its decimals have been read.
            // The position in its message is therefore later than for E or G.
            if (n.w == 0) {
                fail("zero width");
            }
            return n;
        case 'A':
            n.op = Op::Alpha;
            // Without a width, w stays -1 and put_alpha writes the whole text.
            if (peek_digit()) {
                n.w = number();
            }
            return n;
        case 'L':
            n.op = Op::Logical;
            n.w = number();
            return n;
        default:
            // Stepping back makes the reported position point at the unknown letter itself.
            --pos_;
            fail("unknown edit descriptor");
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

// ---------------------------------------------------------------- writer

class Writer {
public:
    Writer(std::string& out, std::span<const FtnValue> values)
        : out_(out), values_(values) {}

    /// Runs the node list once; returns false when the write has ended.
    bool run(std::span<const Node> nodes) {
        // Stops at the first step that ends the write: a data descriptor, or ':', met when no
        // value is left.
        for (const Node& n : nodes) {
            for (int r = 0; r < n.repeat; ++r) {
                if (!step(n)) {
                    return false;
                }
            }
        }
        return true;
    }

    bool values_left() const { return next_ < values_.size(); }

    void end_record() {
        // Blanks still pending from X are dropped at a record end, so a trailing X writes nothing.
        pending_ = 0;
        out_.push_back('\n');
    }

private:
    void flush_pending() {
        // X blanks are held back until a text or a value follows. With "(I2,3X)" and one value the
        // record is just the two digits.
        out_.append(pending_, ' ');
        pending_ = 0;
    }

    bool step(const Node& n) {
        switch (n.op) {
        case Op::Group:
            return run(n.children);
        case Op::Text:
            flush_pending();
            out_.append(n.text);
            return true;
        case Op::Skip:
            pending_ += static_cast<std::size_t>(n.w);
            return true;
        case Op::Slash:
            end_record();
            return true;
        case Op::Colon:
            return values_left();
        default:
            if (!values_left()) {
                return false;
            }
            flush_pending();
            put_value(out_, n, values_[next_++]);
            return true;
        }
    }

    std::string& out_;
    std::span<const FtnValue> values_;
    std::size_t next_ = 0;
    std::size_t pending_ = 0;
};

}  // namespace

struct FtnFormat::Parsed {
    std::vector<Node> nodes;
    std::size_t reversion = 0;  ///< index of the top-level node where reversion starts
    bool has_data = false;
    bool reversion_has_data = false;
};

FtnFormat::FtnFormat(std::string_view descriptors) {
    auto p = std::make_shared<Parsed>();
    p->nodes = Parser(descriptors).parse_all();
    // Reversion starts at the last top-level group. With no group it stays 0 and the whole format
    // repeats: "(A,2(I3))" reverts to node 1.
    for (std::size_t k = 0; k < p->nodes.size(); ++k) {
        if (p->nodes[k].op == Op::Group) {
            p->reversion = k;
        }
    }
    p->has_data = has_data(p->nodes);
    p->reversion_has_data = has_data(std::span<const Node>(p->nodes).subspan(p->reversion));
    parsed_ = std::move(p);
}

void FtnFormat::append(std::string& out, std::span<const FtnValue> values) const {
    const Parsed& p = *parsed_;
    // Values with no data descriptor to take them would never be written.
    if (!values.empty() && !p.has_data) {
        throw std::invalid_argument("format has no data descriptor for the values");
    }
    Writer w(out, values);
    // true means the format ran to its end while values may remain.
    if (w.run(p.nodes)) {
        // Format reversion: a new record, then the last top-level group again.
        const std::span<const Node> rest(p.nodes.data() + p.reversion,
                                         p.nodes.size() - p.reversion);
        // Each pass starts a new record: "(3I4)" with 7 values writes records of 3, 3 and 1
        // values.
        while (w.values_left()) {
            if (!p.reversion_has_data) {
                throw std::invalid_argument("format reversion has no data descriptor");
            }
            w.end_record();
            if (!w.run(rest)) {
                break;
            }
        }
    }
    // The last record is always ended, so the result ends in '\n' even when no value was written.
    w.end_record();
}

std::string FtnFormat::write(std::span<const FtnValue> values) const {
    std::string out;
    append(out, values);
    return out;
}

std::string FtnFormat::operator()(std::initializer_list<FtnValue> values) const {
    return write(std::span<const FtnValue>(values.begin(), values.size()));
}

std::string ftn(std::string_view descriptors, std::initializer_list<FtnValue> values) {
    // The format is parsed again on each call.
    return FtnFormat(descriptors)(values);
}

// ---------------------------------------------------------------- list-directed

std::string list_write(std::span<const FtnValue> values) {
    std::string out;
    // A non-empty list starts every line with a blank. Integers take 12 columns, reals G24.15E3,
    // logicals 2 columns and text as it is.
    if (values.empty()) {
        out.push_back('\n');  // an empty list writes an empty line, without the blank
        return out;
    }
    std::string item;
    std::size_t line_start = 0;
    out.push_back(' ');
    bool line_has_items = false;
    for (const FtnValue& v : values) {
        item.clear();
        switch (v.kind()) {
        case FtnValue::Kind::Integer: {
            put_int(item, v.integer(), 12, -1);
            // An integer too wide for 12 columns is written at its minimal width, with one blank
            // before it.
            if (item[0] == '*') {
                item.clear();
                put_int(item, v.integer(), 0, -1);
                item.insert(0, 1, ' ');
            }
            break;
        }
        case FtnValue::Kind::Real:
            put_gen(item, v.real(), 24, 15, 3);
            break;
        case FtnValue::Kind::Logical:
            put_logical(item, v.logical(), 2);
            break;
        case FtnValue::Kind::Text:
            item.append(v.text());
            break;
        }
        // A line may reach 80 columns counting its leading blank. Three reals fill 1 + 72 = 73
        // columns; a fourth would make 97, so it starts a new line. The first item of a line is
        // always written, however long.
        if (line_has_items && out.size() - line_start + item.size() > 80) {
            out.push_back('\n');
            line_start = out.size();
            out.push_back(' ');
        }
        out.append(item);
        line_has_items = true;
    }
    out.push_back('\n');
    return out;
}

std::string list_write(std::initializer_list<FtnValue> values) {
    return list_write(std::span<const FtnValue>(values.begin(), values.size()));
}

// ---------------------------------------------------------------- single fields

std::string fmt_i(long long v, int w) {
    std::string s;
    put_int(s, v, w, -1);
    return s;
}

std::string fmt_f(double v, int w, int d) {
    std::string s;
    put_fixed(s, v, w, d);
    return s;
}

std::string fmt_e(double v, int w, int d, int e) {
    std::string s;
    put_exp(s, v, w, d, e);
    return s;
}

std::string fmt_g(double v, int w, int d, int e) {
    std::string s;
    put_gen(s, v, w, d, e);
    return s;
}

}  // namespace kevra
