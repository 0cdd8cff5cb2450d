// Element symbols: the built-in symbol tables and the conversions between
// element numbers and symbols.
#pragma once

#include <array>        // for array
#include <cstddef>      // for size_t
#include <string>       // for string
#include <string_view>  // for string_view

namespace kevra {

/// Number of entries of the printing symbol table (element numbers 1 to 107).
inline constexpr int c_nelemnt = 107;
/// Number of symbols the $coord reader recognises (hydrogen to californium).
inline constexpr int c_nreadsym = 98;

/// Two-character lower-case symbols by element number: entry k-1 belongs to
/// element k.  A one-letter symbol is the letter and a blank.  Beyond element
/// 98 the table holds the placeholder "xx" (99, 103 to 107) and the entries
/// "fm" (100), "md" (101) and "cb" (102); it has no es, no, lr, rf, db, sg, bh.
inline constexpr std::array<std::string_view, c_nelemnt> c_elemnt = {
    "h ", "he",                                                  //   1-2
    "li", "be", "b ", "c ", "n ", "o ", "f ", "ne",              //   3-10
    "na", "mg", "al", "si", "p ", "s ", "cl", "ar",              //  11-18
    "k ", "ca", "sc", "ti", "v ", "cr", "mn", "fe", "co", "ni",  //  19-28
    "cu", "zn", "ga", "ge", "as", "se", "br", "kr",              //  29-36
    "rb", "sr", "y ", "zr", "nb", "mo", "tc", "ru", "rh", "pd",  //  37-46
    "ag", "cd", "in", "sn", "sb", "te", "i ", "xe",              //  47-54
    "cs", "ba", "la", "ce", "pr", "nd", "pm", "sm", "eu", "gd",  //  55-64
    "tb", "dy", "ho", "er", "tm", "yb", "lu",                    //  65-71
    "hf", "ta", "w ", "re", "os", "ir", "pt", "au", "hg",        //  72-80
    "tl", "pb", "bi", "po", "at", "rn",                          //  81-86
    "fr", "ra", "ac", "th", "pa", "u ", "np", "pu", "am", "cm",  //  87-96
    "bk", "cf",                                                  //  97-98
    "xx", "fm", "md", "cb", "xx", "xx", "xx", "xx", "xx",        //  99-107
};
static_assert(c_elemnt.size() == 107, "one symbol per element number 1 to 107");

/// Two characters of a symbol.
using Symbol2 = std::array<char, 2>;

namespace detail {
constexpr Symbol2 symbol_of(std::string_view s, bool to_upper) {
    Symbol2 r{s[0], s[1]};
    if (to_upper) {
        for (char& c : r) {
            if (c != ' ') {
                c = static_cast<char>(c - 32);
            }
        }
    }
    return r;
}
constexpr std::array<Symbol2, c_nreadsym> reader_symbols(bool to_upper) {
    std::array<Symbol2, c_nreadsym> r{};
    for (std::size_t k = 0; k < r.size(); ++k) {
        r[k] = symbol_of(c_elemnt[k], to_upper);
    }
    return r;
}
constexpr bool all_two_characters() {
    for (std::string_view s : c_elemnt) {
        if (s.size() != 2) {
            return false;
        }
    }
    return true;
}
}  // namespace detail

static_assert(detail::all_two_characters(), "every symbol has two characters");

/// The reader's lower-case symbols of elements 1 to 98 (the first 98 entries of
/// c_elemnt); entry k-1 belongs to element k.
inline constexpr std::array<Symbol2, c_nreadsym> c_el1 = detail::reader_symbols(false);
/// The same symbols in upper case; the padding blank stays a blank ("C ", "CL").
inline constexpr std::array<Symbol2, c_nreadsym> c_el2 = detail::reader_symbols(true);
static_assert(c_el1.size() == 98 && c_el2.size() == 98, "hydrogen to californium");
static_assert(c_el2[5] == Symbol2{'C', ' '} && c_el2[16] == Symbol2{'C', 'L'},
              "upper-case list keeps the padding blank");

/// Printed symbol of element number `z`: its c_elemnt entry with every
/// non-blank character turned to upper case ("H ", "CL", "XX" for 99).  A
/// number outside 1 to 107 gives the placeholder "XX".
std::string asym(int z);

/// Element number named by `key`: the first two letters of the key (either
/// case; every other character is skipped wherever it stands) compared with
/// c_elemnt entries 1 to 107 in order; a single letter compares as the letter
/// and a blank.  0 when nothing matches.  "Na+" gives 11, "12C" 6, "H2O" 67.
int elem(std::string_view key);

/// Turns a symbol to upper case in place: a blank stays a blank, every other
/// character has 32 subtracted from its code (meaningful for lower-case
/// letters only, which is all the symbol tables hold).
void upper(std::string& text);

}  // namespace kevra
