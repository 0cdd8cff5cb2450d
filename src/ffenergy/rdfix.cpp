// Reader of the restraint file.
#include "ffenergy/rdfix.hpp"

#include <cmath>       // for sqrt, isfinite
#include <fstream>     // for ifstream
#include <string>      // for string
#include <vector>      // for vector

#include "common/error.hpp"       // for StopError, InputError, at_line, nonfinite_text
#include "common/freeformat.hpp"  // for read_record, is_missing, open_input
#include "common/ftn_format.hpp"  // for ftn, list_write
#include "structio/scanner.hpp"   // for readl

namespace kevra {

namespace {

constexpr std::string_view c_fixFile = "coord.fix";
constexpr std::size_t c_recordLength = 128;

}  // namespace

bool getf(std::string_view record) {
    const std::size_t len = record.size() < c_recordLength ? record.size() : c_recordLength;
    int letters = 0;
    std::size_t stop = len;  // 0-based column where the search for "f" starts
    bool stopped = false;
    for (std::size_t c = 0; c < len; ++c) {
        const char ch = record[c];
        if (ch >= 'a' && ch <= 'z') {
            ++letters;
            if (letters == 2) {
                stop = c + 1;
                stopped = true;
                break;
            }
        } else if ((ch == ' ' || ch == '\t') && letters >= 1) {
            stop = c;
            stopped = true;
            break;
        }
    }
    // A scan that ran to the last column (the 128th, 0-based 127) searches nothing.
    if (!stopped || stop >= c_recordLength - 1) {
        return false;
    }
    return record.substr(stop, len - stop).find('f') != std::string_view::npos;
}

Restraints rdfix(int nat, std::ostream& out) {
    Restraints rs;
    double kforce = double(0.05f);
    if (is_missing(c_fixFile)) {
        return rs;
    }
    out << ftn("('Reading ',A,' ...')", {c_fixFile});
    std::ifstream in;
    open_input(in, c_fixFile, c_fixFile);
    std::vector<int> fixed(static_cast<std::size_t>(nat > 0 ? nat : 0), 0);
    std::vector<double> coords(3 * fixed.size(), 0.0);
    std::vector<double> values;
    int natoms = 0;
    int nfixed = 0;
    long lineno = 0;
    bool ended = false;
    std::string line;
    while (read_record(in, line, c_fixFile, lineno + 1)) {
        ++lineno;
        if (line.size() > c_recordLength) {
            line.resize(c_recordLength);
        }
        if (line.find("$user") != std::string::npos || line.find("$red") != std::string::npos ||
            line.find("$end") != std::string::npos) {
            ended = true;
            break;
        }
        const int n = readl(line, values);
        const bool fix = line.find("$fix") != std::string::npos;
        // The scanner turns an exponent such as 1E999 into Infinity (0E999
        // into NaN); the numbers that are used must be finite.
        for (int m = 0; m < (n == 3 ? 3 : fix ? 1 : 0); ++m) {
            if (!std::isfinite(values[m])) {
                throw InputError(at_line(c_fixFile, lineno,
                                         "number " + std::to_string(m + 1) + " of the record is " +
                                             std::string(nonfinite_text(values[m]))));
            }
        }
        if (fix) {
            kforce = values[0];
            out << list_write({"force constant set to", kforce});
        }
        if (n == 3) {
            if (natoms >= nat) {
                throw InputError(at_line(c_fixFile, lineno,
                                         "more atom records than the molecule's " +
                                             std::to_string(nat) + " atoms"));
            }
            for (int m = 0; m < 3; ++m) {
                coords[3 * natoms + m] = values[m];
            }
            if (getf(line)) {
                fixed[natoms] = 1;
                ++nfixed;
            }
            ++natoms;
        }
    }
    in.close();
    if (!ended) {
        throw StopError("Error in rd!");
    }
    // Fewer than two fixed atoms form no restraint; the constant is then
    // reported as read rather than divided by 0 or -1.
    if (nfixed >= 2) {
        kforce = kforce / (nfixed - 1);
    }
    for (int i = 1; i < natoms; ++i) {
        if (fixed[i] == 0) {
            continue;
        }
        for (int j = 0; j < i; ++j) {
            if (fixed[j] == 0) {
                continue;
            }
            if (rs.nrestr >= Restraints::c_maxRestraints) {
                throw StopError("too many restrains");
            }
            const double dx = coords[3 * i] - coords[3 * j];
            const double dy = coords[3 * i + 1] - coords[3 * j + 1];
            const double dz = coords[3 * i + 2] - coords[3 * j + 2];
            rs.restrat.push_back(i + 1);
            rs.restrat.push_back(j + 1);
            rs.restrpar.push_back(std::sqrt(dx * dx + dy * dy + dz * dz));
            rs.restrpar.push_back(kforce);
            ++rs.nrestr;
        }
    }
    out << list_write({"# of harmonic restrains ", rs.nrestr});
    out << list_write({"force constant used     ", kforce});
    return rs;
}

}  // namespace kevra
