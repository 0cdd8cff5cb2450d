// The structure reader of the rmsd program.
#include "compare/in_out.hpp"

#include <string_view>  // for string_view

#include "common/error.hpp"       // for InputError, FileError, at_line, printable
#include "common/freeformat.hpp"  // for FreeReader, is_missing
#include "common/ftn_format.hpp"  // for list_write, ftn
#include "common/units.hpp"       // for c_angstromPerBohrSingle

namespace kevra {

namespace {

/// The reader looks only at the first 80 characters of a record.
std::string_view head80(const std::string& record) {
    return std::string_view(record).substr(0, 80);
}

bool is_blank(std::string_view s) { return s.find_first_not_of(" \t\r") == std::string_view::npos; }

/// Atom count of a $coord file: records after "$coord" up to the next "$".
/// A block without atom records is refused.
int count_coord_atoms(const std::string& file) {
    FreeReader in(file);
    std::string record;
    int count = 0;
    bool ended = false;
    while (!ended && in.next_record(record)) {
        const std::string_view head = head80(record);
        if (head.find("$coord") != std::string_view::npos) {
            continue;
        }
        ended = head.find('$') != std::string_view::npos;
        // A blank record would be taken for an atom and shift every read after it.
        if (!ended && is_blank(head)) {
            throw InputError(at_line(file, in.line(), "blank record in the $coord block"));
        }
        count += ended ? 0 : 1;
    }
    if (count == 0) {
        throw InputError(at_line(file, ended ? in.line() : in.line() + 1,
                                 "the $coord block holds no atom record"));
    }
    return count;
}

}  // namespace

void tmolrd(std::vector<double>& xyz, int& count, const std::string& file, std::ostream& out) {
    // A file that is there but cannot be read is reported by the open, with
    // its cause.
    if (file.empty() || is_missing(file)) {
        out << list_write({" no input file <", file, "> found !! "});
        throw FileError(printable(file) + ": no such file");
    }
    out << "reading...";
    FreeReader in(file);
    const std::string first = in.record();

    if (head80(first).find("$coord") != std::string_view::npos) {
        const int n = count_coord_atoms(file);
        xyz.assign(3 * static_cast<std::size_t>(n), 0.0);
        for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
            in.read(4);
            for (std::size_t i = 0; i < 3; ++i) {
                xyz[3 * k + i] = in.real(i) * c_angstromPerBohrSingle;
            }
        }
        count = n;
        out << list_write({"turbomole file :  ", file});
        return;
    }

    // XYZ layout: the first record is read again as the count.
    FreeReader xyzin(file);
    xyzin.read(1);
    const int n = xyzin.integer(0);
    if (n < 0) {
        throw InputError(at_line(file, xyzin.line(), "negative atom count"));
    }
    if (n == 0) {
        throw InputError(at_line(file, xyzin.line(), "atom count 0: the file holds no atom"));
    }
    out << list_write({n});
    xyzin.skip();
    // The coordinates grow with the atoms read: a count larger than the file
    // holds fails at the end of the file, with the count in the message.
    xyz.clear();
    for (int k = 0; k < n; ++k) {
        xyzin.entry("atom", k + 1, n);
        xyzin.read(4);
        for (std::size_t i = 0; i < 3; ++i) {
            xyz.push_back(xyzin.real(i + 1));
        }
    }
    xyzin.end_entry();
    count = n;
    out << ftn("(5X,'XYZ file : ',A)", {file});
}

}  // namespace kevra
