// Names of the work files.
#include "structio/worknames.hpp"

#include <stdexcept>  // for invalid_argument

namespace kevra {

namespace {

// The name is the stem followed by std::to_string(n), so it has no padding: n = 7 gives
// "scoord.7". A negative n throws before the name is put together.
std::string numbered(const char* stem, long n) {
    if (n < 0) {
        throw std::invalid_argument(std::string("negative work-file number for ") + stem);
    }
    return stem + std::to_string(n);
}

}  // namespace

std::string getname1(long n) { return numbered(c_conformerStem, n); }

// Both numbers go through numbered(), so a negative one throws before any part of the command is
// returned.
std::string getname2(long n1, long n2) {
    return "rmsd " + numbered(c_conformerStem, n1) + " " + numbered(c_conformerStem, n2) +
           ">/dev/null";
}

std::string getname3(long n) { return numbered(c_refineStem, n); }

// The name must be longer than the stem, so at least one character follows it. find_first_not_of,
// started at the stem's end, returns npos only when every remaining character is a digit; for
// "scoord.1a" it stops at 'a'.
bool is_numbered_name(std::string_view name, std::string_view stem) {
    return name.size() > stem.size() && name.substr(0, stem.size()) == stem &&
           name.find_first_not_of("0123456789", stem.size()) == std::string_view::npos;
}

// The fixed names are compared exactly, case included, and then the numbered stems are tried; the
// first hit returns true.
bool is_work_file_name(std::string_view name) {
    for (const char* fixed : c_fixedWorkFiles) {
        if (name == fixed) {
            return true;
        }
    }
    for (const char* stem : c_numberedWorkStems) {
        if (is_numbered_name(name, stem)) {
            return true;
        }
    }
    return false;
}

}  // namespace kevra
