// Fixed-point numeric input fields.
#include "structio/numfield.hpp"

#include <charconv>  // for from_chars
#include <cmath>     // for HUGE_VAL
#include <string>    // for string

namespace kevra {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_exponent_letter(char c) {
    return c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q';
}

}  // namespace

std::optional<double> read_fixed_field(std::string_view text, int w, int d) {
    // A width of zero or less gives an empty field, which reads as 0.
    const std::size_t width = w > 0 ? static_cast<std::size_t>(w) : 0;
    const std::string_view field = text.substr(0, width);
    std::size_t i = 0;
    // When the text is shorter than w, the missing columns would be blanks, and blanks are
    // ignored, so only the n present characters are scanned.
    const std::size_t n = field.size();  // positions n..width-1 are padding blanks
    auto skip_blanks = [&] {
        while (i < n && field[i] == ' ') {
            ++i;
        }
    };

    // Only the sign and the mantissa digits are collected here; the decimal point is left out, and
    // its position is folded into the exponent instead.
    std::string number;  // canonical text handed to from_chars
    skip_blanks();
    if (i < n && (field[i] == '+' || field[i] == '-')) {
        if (field[i] == '-') {
            number += '-';
        }
        ++i;
        skip_blanks();
    }
    // An all-blank field or a bare sign returns +0.0 at this point; "-." goes on and gives -0.0.
    if (i >= n) {
        return 0.0;
    }

    bool seen_point = false;
    bool seen_digit = false;
    long digits_after_point = 0;
    bool has_exponent = false;
    for (; i < n; ++i) {
        const char c = field[i];
        if (c == ' ') {
            continue;
        }
        if (c == '.') {
            if (seen_point) {
                return std::nullopt;
            }
            seen_point = true;
        } else if (is_digit(c)) {
            number += c;
            seen_digit = true;
            if (seen_point) {
                ++digits_after_point;
            }
        } else if (c == '+' || c == '-') {
            has_exponent = true;
            break;
        } else if (is_exponent_letter(c)) {
            has_exponent = true;
            ++i;
            break;
        } else {
            return std::nullopt;
        }
    }
    // A field with no digit, such as "." or "E5", gets mantissa 0.
    if (!seen_digit) {
        number += '0';
    }

    long exponent = 0;
    if (has_exponent) {
        skip_blanks();
        bool negative = false;
        if (i < n && (field[i] == '+' || field[i] == '-')) {
            negative = field[i] == '-';
            ++i;
        }
        bool exponent_digit = false;
        for (; i < n; ++i) {
            const char c = field[i];
            if (c == ' ') {
                continue;
            }
            if (!is_digit(c)) {
                return std::nullopt;
            }
            exponent_digit = true;
            // Digits stop accumulating once the exponent reaches 100000, which is already past the
            // 10000 limit. This keeps the long from overflowing while every later digit is still
            // checked.
            if (exponent < 100000) {  // beyond any double's range; keeps the sum in bounds
                exponent = exponent * 10 + (c - '0');
            }
        }
        if (!exponent_digit) {
            return std::nullopt;
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    // Without a point the last d digits are the fraction.
    exponent -= seen_point ? digits_after_point : d;
    // Worked example: "12" as F10.5 has no point, so the exponent is 0-5 = -5, giving "12e-5".
    // "1.5E3" gives digits "15" and exponent 3-1 = 2, giving "15e2" = 1500.
    if (exponent <= -10000 || exponent >= 10000) {
        return std::nullopt;  // the runtime's limit on a written exponent
    }
    number += 'e';
    number += std::to_string(exponent);

    double value = 0.0;
    const auto res = std::from_chars(number.data(), number.data() + number.size(), value);
    // On overflow or underflow, the sign of the digit text and the sign of the exponent choose
    // between infinity and zero: "1.E9999" gives HUGE_VAL and "1.E-400" gives 0.
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone on overflow and underflow.
        const bool negative = number[0] == '-';
        value = exponent > 0 ? (negative ? -HUGE_VAL : HUGE_VAL) : (negative ? -0.0 : 0.0);
    }
    return value;
}

}  // namespace kevra
