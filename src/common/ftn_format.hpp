// Fortran-style formatted and list-directed output: the one place where the
// system's report lines get their exact text.
#pragma once

#include <concepts>          // for integral
#include <initializer_list>  // for initializer_list
#include <memory>            // for shared_ptr
#include <span>              // for span
#include <string>            // for string
#include <string_view>       // for string_view

namespace kevra {

/// One value handed to a formatted or list-directed write: an integer, a
/// double, a logical or a text.
class FtnValue {
public:
    enum class Kind { Integer, Real, Logical, Text };

    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    FtnValue(T v) : kind_(Kind::Integer), i_(static_cast<long long>(v)) {}
    FtnValue(double v) : kind_(Kind::Real), d_(v) {}
    FtnValue(bool v) : kind_(Kind::Logical), b_(v) {}
    FtnValue(const char* s) : kind_(Kind::Text), s_(s) {}
    FtnValue(std::string_view s) : kind_(Kind::Text), s_(s) {}
    FtnValue(const std::string& s) : kind_(Kind::Text), s_(s) {}

    Kind kind() const { return kind_; }
    long long integer() const { return i_; }
    double real() const { return d_; }
    bool logical() const { return b_; }
    /// The text; it views the caller's string, which must outlive the write.
    std::string_view text() const { return s_; }

private:
    Kind kind_;
    long long i_ = 0;
    double d_ = 0.0;
    bool b_ = false;
    std::string_view s_;
};

/// A Fortran format, parsed once from its edit-descriptor text and then used
/// for any number of writes.  The text may be given with or without its outer
/// parentheses: "(1X,I5,F12.6)" and "1X,I5,F12.6" are the same format.
///
/// Supported: Iw, Fw.d, Ew.d, Gw.d and Gw.dEe, A and Aw, Lw, nX, quoted texts
/// ('...' with '' for a quote), '/', repeat counts in front of a descriptor or
/// a parenthesised group, and format reversion to the last top-level group
/// when values remain.  A numeric value too wide for its field fills it with
/// asterisks; the 0 before the point of a fraction is dropped only when the
/// field has no room for it; blanks behind the last written character of a
/// record are not written; a write whose values run out ends at the next data
/// descriptor that has no value.  Rounding as printf does it; no locale.
class FtnFormat {
public:
    /// Parses the format; a malformed descriptor text throws std::invalid_argument.
    explicit FtnFormat(std::string_view descriptors);

    /// Writes the values and returns the text, every record ended by '\n'.
    std::string operator()(std::initializer_list<FtnValue> values) const;
    std::string write(std::span<const FtnValue> values) const;
    /// Appends the text of the write to `out` (for loops that reuse a buffer).
    void append(std::string& out, std::span<const FtnValue> values) const;

private:
    struct Parsed;
    std::shared_ptr<const Parsed> parsed_;
};

/// One-shot formatted write: ftn("(1X,A,F10.4)", {"E=", e}).
std::string ftn(std::string_view descriptors, std::initializer_list<FtnValue> values);

/// List-directed (free-format) write of the values as the system writes it:
/// one leading blank; integers as I12, logicals as L2, doubles as G24.15E3
/// (an F19.d field and 5 blanks for 0.1 <= |x| < 1e15, else E24.15E3), texts
/// as they stand; a new line, starting with one blank, before an item that
/// would pass column 80.  Returns the lines, each ended by '\n'.  An empty
/// list writes an empty line ("\n").  Zero is written as the F form of G
/// ("    0.00000000000000     "), Infinity and NaN right-aligned in 24 columns.
std::string list_write(std::initializer_list<FtnValue> values);
std::string list_write(std::span<const FtnValue> values);

/// Single fields, exactly as the descriptor writes one value.
std::string fmt_i(long long v, int w);                  ///< Iw
std::string fmt_f(double v, int w, int d);              ///< Fw.d
std::string fmt_e(double v, int w, int d, int e = 0);   ///< Ew.d / Ew.dEe
std::string fmt_g(double v, int w, int d, int e = 0);   ///< Gw.d / Gw.dEe

}  // namespace kevra
