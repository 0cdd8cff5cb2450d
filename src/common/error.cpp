// Error helpers and the program-level catch.
#include "common/error.hpp"

#include <cmath>      // for isfinite, isnan
#include <exception>  // for exception

namespace kevra {

std::string printable(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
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
        default: {
            static constexpr char c_hex[] = "0123456789ABCDEF";
            s += "\\x";
            s += c_hex[u >> 4];
            s += c_hex[u & 15];
        }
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
        err << printable(e.what()) << '\n';
        return static_cast<int>(ExitStatus::Fatal);
    } catch (const std::exception& e) {
        err << program << ": " << printable(e.what()) << '\n';
        return static_cast<int>(ExitStatus::BadInput);
    }
}

}  // namespace kevra
