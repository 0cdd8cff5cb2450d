// The free-format number scanner.
#include "structio/scanner.hpp"

#include <cmath>  // for pow

namespace kevra {

namespace {

// The line as a blank-padded text of L columns, addressed by 1-based column.
class Columns {
public:
    // With no width, the line gets one extra column, which reads as a blank, so a number at the
    // end of the text is still ended by a blank.
    Columns(std::string_view line, int width)
        : line_(line), len_(width > 0 ? width : static_cast<int>(line.size()) + 1) {}
    int size() const { return len_; }
    // Any column outside 1 to len, or past the end of the text, reads as a blank.
    unsigned char at(int c) const {
        return c >= 1 && static_cast<std::size_t>(c) <= line_.size() && c <= len_
                   ? static_cast<unsigned char>(line_[static_cast<std::size_t>(c) - 1])
                   : ' ';
    }

private:
    std::string_view line_;
    int len_;
};

bool is_digit(unsigned char ch) { return ch >= '0' && ch <= '9'; }

}  // namespace

double readaa(std::string_view line, int start, int& first, int& end, int width) {
    const Columns col(line, width);
    const int len = col.size();
    first = 0;
    end = 0;
    // A start below 1 is clamped to 1. The search stops at column len-1, so a number never begins
    // in the last column.
    for (int c = start < 1 ? 1 : start; c <= len - 1; ++c) {
        const unsigned char ch = col.at(c);
        if (is_digit(ch) || ch == '.' ||
            (ch == '-' && (is_digit(col.at(c + 1)) || col.at(c + 1) == '.'))) {
            first = c;
            break;
        }
    }
    if (first == 0) {
        return 0.0;
    }

    // Mantissa: integer part, then the fraction after a '.'.
    double ipart = 0.0;
    double fpart = 0.0;
    double scale = 1.0;
    double sign = 1.0;
    int ndigits = 0;
    for (int c = first; c <= len; ++c) {
        const unsigned char ch = col.at(c);
        if (is_digit(ch)) {
            // The eleventh integer digit ends the mantissa, so only ten are used. The exponent
            // search below still scans the whole word.
            if (++ndigits == 11) {
                break;
            }
            // Subtracting 48 (the code of '0') and adding the character's code adds that digit's
            // value.
            ipart = (ipart * 10.0 - 48.0) + static_cast<double>(ch);
        } else if (ch == '-' && c == first) {
            sign = -1.0;
        } else if (ch == '.') {
            int nfrac = 0;
            for (int q = c + 1; q <= len; ++q) {
                const unsigned char fch = col.at(q);
                if (!is_digit(fch) || ++nfrac == 11) {
                    break;
                }
                fpart = (fpart * 10.0 - 48.0) + static_cast<double>(fch);
                scale = scale / 10.0;
            }
            break;
        } else {
            break;
        }
    }
    // For "-2.5": ipart is 2, fpart is 5 and scale is 0.1, so (0.5 + 2) * -1 gives -2.5.
    const double value = (fpart * scale + ipart) * sign;

    // End of the word, and an exponent when an 'E' or 'D' comes first.
    for (int q = first; q <= len; ++q) {
        const unsigned char ch = col.at(q);
        if (ch == ' ') {
            end = q;
            return value;
        }
        if (ch == 'E' || ch == 'D') {
            double x = 0.0;
            bool negative = false;
            // If no blank follows the exponent, the word runs to column L.
            end = len;
            // Every digit up to the blank is used. A '-' anywhere makes the exponent negative, and
            // other characters are skipped: "1.5E3" gives 1.5 * 10^3.
            for (int c = q + 1; c <= len; ++c) {
                const unsigned char ech = col.at(c);
                if (ech == ' ') {
                    end = c;
                    break;
                }
                if (is_digit(ech)) {
                    x = (x * 10.0 - 48.0) + static_cast<double>(ech);
                } else if (ech == '-') {
                    negative = true;
                }
            }
            return value * std::pow(10.0, negative ? -x : x);
        }
    }
    end = len;
    return value;
}

int readl(std::string_view line, std::vector<double>& values, int width) {
    values.clear();
    int start = 1;
    for (;;) {
        int first = 0;
        int end = 0;
        // The final call, which finds nothing, still pushes its 0.0; that is why the count
        // returned is size-1.
        values.push_back(readaa(line, start, first, end, width));
        if (first == 0) {
            break;
        }
        // The next search starts at the blank ending this word. When end is L, that search finds
        // nothing, because readaa stops at L-1.
        start = end;
    }
    return static_cast<int>(values.size()) - 1;
}

}  // namespace kevra
