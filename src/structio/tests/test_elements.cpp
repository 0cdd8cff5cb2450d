// Element symbol tables and the number/symbol conversions.
#include "structio/elements.hpp"

#include <gtest/gtest.h>

#include <string>  // for string

namespace kevra {
namespace {

// Element 99, elements 103 to 107, and numbers outside the table all give "XX"; a one-letter
// symbol keeps its padding blank.
TEST(Elements, AsymGivesTwoUpperCaseCharacters) {
    const struct {
        int z;
        const char* symbol;
    } cases[] = {{1, "H "},  {2, "HE"},  {6, "C "},  {17, "CL"}, {53, "I "},
                 {98, "CF"}, {99, "XX"}, {100, "FM"}, {101, "MD"}, {102, "CB"},
                 {104, "XX"}, {107, "XX"}, {0, "XX"}, {108, "XX"}, {-3, "XX"}};
    for (const auto& c : cases) {
        EXPECT_EQ(asym(c.z), c.symbol) << "z = " << c.z;
    }
}

// Non-letters are skipped: "H2O" takes h and o, giving "ho" = 67. Keys like "es", "lr" and "no"
// have no table entry and give 0, and " o " matches "o " = 8.
TEST(Elements, ElemMatchesTheFirstTwoLettersInAnyCase) {
    const struct {
        const char* key;
        int z;
    } cases[] = {{"C", 6},    {"c", 6},   {"CL", 17}, {"cl", 17}, {"Cl", 17}, {"cL", 17},
                 {"Na+", 11}, {"12C", 6}, {"H2O", 67}, {"XX", 99}, {"xx", 99}, {"es", 0},
                 {"lr", 0},   {"no", 0},  {"", 0},    {"   ", 0}, {"12", 0},  {" o ", 8}};
    for (const auto& c : cases) {
        EXPECT_EQ(elem(c.key), c.z) << "key '" << c.key << "'";
    }
}

// Elements 103 to 107 come back as 99, because elem stops at the first "xx" entry.
TEST(Elements, ElemInvertsAsym) {
    for (int z = 1; z <= 107; ++z) {
        EXPECT_EQ(elem(asym(z)), z <= 102 ? z : 99) << "z = " << z;
    }
}

// For elements 1 to 98, c_el1 must equal the c_elemnt entries and c_el2 must equal asym.
TEST(Elements, TablesAgree) {
    int one_letter = 0;
    for (int z = 1; z <= 98; ++z) {
        const auto k = static_cast<std::size_t>(z - 1);
        const std::string lower(c_el1[k].begin(), c_el1[k].end());
        const std::string upper_case(c_el2[k].begin(), c_el2[k].end());
        EXPECT_EQ(lower, c_elemnt[k]);
        EXPECT_EQ(upper_case, asym(z));
        one_letter += lower[1] == ' ' ? 1 : 0;
    }
    // Fourteen symbols from hydrogen to californium are one letter padded with a blank.
    EXPECT_EQ(one_letter, 14);
}

// Only non-blank characters shift, so "c " stays padded as "C ".
TEST(Elements, UpperKeepsTheBlank) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"cl", "CL"}, {"c ", "C "}, {"  ", "  "}};
    for (const auto& c : cases) {
        std::string s = c.in;
        upper(s);
        EXPECT_EQ(s, c.out);
    }
}

}  // namespace
}  // namespace kevra
