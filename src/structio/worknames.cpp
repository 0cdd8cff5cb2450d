// Names of the numbered work files.
#include "structio/worknames.hpp"

#include <stdexcept>  // for invalid_argument

namespace kevra {

namespace {

std::string numbered(const char* stem, long n) {
    if (n < 0) {
        throw std::invalid_argument(std::string("negative work-file number for ") + stem);
    }
    return stem + std::to_string(n);
}

}  // namespace

std::string getname1(long n) { return numbered("scoord.", n); }

std::string getname2(long n1, long n2) {
    return "rmsd " + numbered("scoord.", n1) + " " + numbered("scoord.", n2) + ">/dev/null";
}

std::string getname3(long n) { return numbered("tmpcoord_kevra.", n); }

}  // namespace kevra
