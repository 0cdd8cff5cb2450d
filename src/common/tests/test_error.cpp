// Tests of the error helpers: escaped messages, the non-finite guard and the
// program-level catch.
#include "common/error.hpp"

#include <gtest/gtest.h>

#include <limits>   // for numeric_limits
#include <sstream>  // for ostringstream
#include <string>   // for string

namespace kevra {
namespace {

TEST(Printable, EscapesControlCharactersOnly) {
    const struct {
        std::string text;
        const char* shown;
    } cases[] = {
        {"plain text, 1.5e-3 \xc3\x85ngstr\xc3\xb6m", "plain text, 1.5e-3 \xc3\x85ngstr\xc3\xb6m"},
        {std::string("a\0b", 3), "a\\0b"},
        {"\t\n\v\f\r", "\\t\\n\\v\\f\\r"},
        {"\x1b[31m\x7f\x01", "\\x1B[31m\\x7F\\x01"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printable(c.text), c.shown);
        EXPECT_EQ(printable(printable(c.text)), c.shown);  // escaping twice changes nothing
    }
    EXPECT_EQ(at_line("so\nlvent", 3, std::string("x\0y", 3)), "so\\nlvent, line 3: x\\0y");
}

TEST(RequireFinite, NamesTheValueThatIsNot) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_NO_THROW(require_finite(1e300, "energy"));
    const struct {
        double v;
        long number;
        const char* message;
    } cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), -1, "energy is NaN"},
        {inf, 12, "energy 12 is Infinity"},
        {-inf, 0, "energy 0 is -Infinity"},
    };
    for (const auto& c : cases) {
        try {
            require_finite(c.v, "energy", c.number);
            ADD_FAILURE() << c.message;
        } catch (const NumericError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(RunMain, StatusAndEscapedMessage) {
    std::ostringstream err;
    EXPECT_EQ(run_main("rmsd", err, [] () -> int { throw InputError("a\rb, line 1: 'x\x1b'"); }), 2);
    EXPECT_EQ(err.str(), "rmsd: a\\rb, line 1: 'x\\x1B'\n");
    err.str("");
    EXPECT_EQ(run_main("kevra", err, [] () -> int { throw NumericError("energy is NaN"); }), 2);
    EXPECT_EQ(err.str(), "kevra: energy is NaN\n");
    err.str("");
    EXPECT_EQ(run_main("kevra", err, [] () -> int { throw StopError("too many FF terms"); }), 1);
    EXPECT_EQ(err.str(), "too many FF terms\n");
}

}  // namespace
}  // namespace kevra
