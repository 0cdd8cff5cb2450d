// Error helpers and the program-level catch.
#include "common/error.hpp"

#include <string.h>  // for strerrordesc_np

#include <cmath>      // for isfinite, isnan
#include <cstddef>    // for size_t
#include <exception>  // for exception
#include <new>        // for bad_alloc

#include "common/stdoutput.hpp"  // for StandardOutput

namespace kevra {

namespace {

void append_escape(std::string& s, unsigned char u) {
    static constexpr char c_hex[] = "0123456789ABCDEF";
    s += "\\x";
    s += c_hex[u >> 4];
    s += c_hex[u & 15];
}

// Length of the well-formed UTF-8 sequence of two to four bytes at the start
// of `text`, or 0 when there is none there: no overlong form, no surrogate
// (U+D800 to U+DFFF), nothing beyond U+10FFFF, no sequence cut short.
std::size_t utf8_length(std::string_view text) {
    auto byte = [&](std::size_t k) {
        return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
    };
    auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
    const unsigned b0 = byte(0);
    const unsigned b1 = byte(1);
    if (in(b0, 0xC2, 0xDF)) {
        return in(b1, 0x80, 0xBF) ? 2 : 0;
    }
    // The second byte's range depends on the first; the later ones are
    // plain continuation bytes.
    unsigned lo = 0x80;
    unsigned hi = 0xBF;
    std::size_t n = 0;
    if (in(b0, 0xE0, 0xEF)) {
        n = 3;
        lo = b0 == 0xE0 ? 0xA0 : 0x80;
        hi = b0 == 0xED ? 0x9F : 0xBF;
    } else if (in(b0, 0xF0, 0xF4)) {
        n = 4;
        lo = b0 == 0xF0 ? 0x90 : 0x80;
        hi = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (!in(b1, lo, hi)) {
        return 0;
    }
    for (std::size_t k = 2; k < n; ++k) {
        if (!in(byte(k), 0x80, 0xBF)) {
            return 0;
        }
    }
    return n;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (std::size_t k = 0; k < text.size();) {
        const char c = text[k];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            const std::size_t n = utf8_length(text.substr(k));
            // U+0080 to U+009F (C2 80 to C2 9F) are the C1 control characters.
            const bool c1 = n == 2 && u == 0xC2 && static_cast<unsigned char>(text[k + 1]) <= 0x9F;
            if (n == 0 || c1) {
                append_escape(s, u);
                ++k;
                continue;
            }
            s.append(text.substr(k, n));
            k += n;
            continue;
        }
        ++k;
        if (u >= 32 && u != 127) {
            s += c;
            continue;
        }
        switch (c) {
        case '\0': s += "\\0"; break;
        case '\t': s += "\\t"; break;
        case '\n': s += "\\n"; break;
        case '\v': s += "\\v"; break;
        case '\f': s += "\\f"; break;
        case '\r': s += "\\r"; break;
        default: append_escape(s, u);
        }
    }
    return s;
}

std::string in_quotes(std::string_view text) { return "'" + printable(text) + "'"; }

std::string at_line(std::string_view file, long line, std::string_view what) {
    std::string s = printable(file);
    s += ", line ";
    s += std::to_string(line);
    s += ": ";
    s += printable(what);
    return s;
}

const char* errno_text(int err) noexcept {
    // Unlike strerror, no translation and no buffer of its own.
    const char* text = ::strerrordesc_np(err);
    return text != nullptr ? text : "Unknown error";
}

std::string cannot_open(std::string_view file, int err) {
    return printable(file) + ": cannot open (" + errno_text(err) + ")";
}

std::string_view nonfinite_text(double v) {
    if (std::isnan(v)) {
        return "NaN";
    }
    if (std::isfinite(v)) {
        return "";
    }
    return v > 0.0 ? "Infinity" : "-Infinity";
}

void require_finite(double v, std::string_view what, long number) {
    if (std::isfinite(v)) {
        return;
    }
    std::string s(what);
    if (number >= 0) {
        s += " " + std::to_string(number);
    }
    s += " is ";
    s += nonfinite_text(v);
    throw NumericError(s);
}

int run_main(std::string_view program, std::ostream& err, const std::function<int()>& body) {
    try {
        return body();
    } catch (const StopError& e) {
        StandardOutput::end_report_line(err);
        err << printable(e.what()) << '\n';
        return static_cast<int>(ExitStatus::Fatal);
    } catch (const std::bad_alloc&) {
        StandardOutput::end_report_line(err);
        err << program << ": out of memory\n";
        return static_cast<int>(ExitStatus::BadInput);
    } catch (const std::exception& e) {
        StandardOutput::end_report_line(err);
        err << program << ": " << printable(e.what()) << '\n';
        return static_cast<int>(ExitStatus::BadInput);
    }
}

}  // namespace kevra
