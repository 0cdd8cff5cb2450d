// Conversions between element numbers and symbols.
#include "structio/elements.hpp"

namespace kevra {

// An element number outside 1 to 107 gives "XX" without touching the table; otherwise entry z-1 is
// read, because entry k-1 belongs to element k.
std::string asym(int z) {
    if (z < 1 || z > c_nelemnt) {
        return "XX";
    }
    std::string s(c_elemnt[static_cast<std::size_t>(z - 1)]);
    upper(s);
    return s;
}

int elem(std::string_view key) {
    // The pair starts as two blanks, so a key with a single letter compares as that letter and a
    // blank: "C" becomes "c ".
    char pair[2] = {' ', ' '};
    int taken = 0;
    const auto last = key.find_last_not_of(' ');
    if (last == std::string_view::npos) {
        return 0;
    }
    for (std::size_t k = 0; k <= last && taken < 2; ++k) {
        const char c = key[k];
        if (c >= 'A' && c <= 'Z') {
            // Adding 32 turns an ASCII upper-case letter into lower case, so both cases match the
            // lower-case table.
            pair[taken++] = static_cast<char>(c + 32);
        } else if (c >= 'a' && c <= 'z') {
            pair[taken++] = c;
        }
    }
    // The first match in table order wins, so "xx" gives 99 even though entries 103 to 107 hold it
    // too.
    for (std::size_t k = 0; k < c_elemnt.size(); ++k) {
        if (c_elemnt[k][0] == pair[0] && c_elemnt[k][1] == pair[1]) {
            return static_cast<int>(k) + 1;
        }
    }
    return 0;
}

void upper(std::string& text) {
    for (char& c : text) {
        if (c != ' ') {
            c = static_cast<char>(c - 32);
        }
    }
}

}  // namespace kevra
