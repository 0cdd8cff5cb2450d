// Tests of the error helpers: escaped messages, the non-finite guard and the
// program-level catch.
#include "common/error.hpp"

#include <gtest/gtest.h>

#include <errno.h>  // for errno, ENOENT, EACCES, ELOOP, ENOSPC, EPIPE

#include <limits>   // for numeric_limits
#include <new>      // for bad_alloc
#include <sstream>  // for ostringstream
#include <string>   // for string

namespace kevra {
namespace {

TEST(Printable, EscapesControlCharactersAndInvalidUtf8) {
    const struct {
        std::string text;
        const char* shown;
    } cases[] = {
        {"plain text, 1.5e-3 \xc3\x85ngstr\xc3\xb6m", "plain text, 1.5e-3 \xc3\x85ngstr\xc3\xb6m"},
        {std::string("a\0b", 3), "a\\0b"},
        {"\t\n\v\f\r", "\\t\\n\\v\\f\\r"},
        {"\x1b[31m\x7f\x01", "\\x1B[31m\\x7F\\x01"},
        {"back\\slash", "back\\slash"},
        // Valid UTF-8 of two, three and four bytes, U+00A0 just past the C1 block.
        {"\xc2\xa0\xe2\x82\xac \xef\xbf\xbd \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf",
         "\xc2\xa0\xe2\x82\xac \xef\xbf\xbd \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"},
        // C1 control characters: the 8-bit CSI alone and in UTF-8, and the block's ends.
        {"a\x9b" "2J", "a\\x9B2J"},
        {"\xc2\x9b" "2J", "\\xC2\\x9B2J"},
        {"\xc2\x80\xc2\x9f", "\\xC2\\x80\\xC2\\x9F"},
        // Ill-formed: overlong forms, a surrogate, beyond U+10FFFF, bytes
        // that never occur, a sequence cut short in the middle and at the end.
        {"\xc0\x80", "\\xC0\\x80"},
        {"\xc1\xbf", "\\xC1\\xBF"},
        {"\xe0\x80\x80", "\\xE0\\x80\\x80"},
        {"\xf0\x80\x80\x80", "\\xF0\\x80\\x80\\x80"},
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"\xf8\x88\x80\x80\x80\xff\xfe", "\\xF8\\x88\\x80\\x80\\x80\\xFF\\xFE"},
        {"\xe2\x82" "A\xc3\xa9", "\\xE2\\x82A\xc3\xa9"},
        {"end \xe2\x82", "end \\xE2\\x82"},
        {"\xf0\x9f\x98", "\\xF0\\x9F\\x98"},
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

// The causes that messages give: the C locale's texts, and one text for a
// number the system does not know; errno is left as it was (a signal
// handler uses it).
TEST(ErrnoText, CLocaleTextsAndUnknownNumbers) {
    const struct {
        int err;
        const char* text;
    } cases[] = {
        {ENOENT, "No such file or directory"},
        {EACCES, "Permission denied"},
        {ELOOP, "Too many levels of symbolic links"},
        {ENOSPC, "No space left on device"},
        {EPIPE, "Broken pipe"},
        {-1, "Unknown error"},
        {100000, "Unknown error"},
    };
    for (const auto& c : cases) {
        errno = 12345;
        EXPECT_STREQ(c.text, errno_text(c.err)) << c.err;
        EXPECT_EQ(12345, errno) << c.err;
    }
    EXPECT_EQ("a\\nb: cannot open (Permission denied)", cannot_open("a\nb", EACCES));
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
    err.str("");
    EXPECT_EQ(run_main("kevra", err, [] () -> int { throw std::bad_alloc(); }), 2);
    EXPECT_EQ(err.str(), "kevra: out of memory\n");
}

}  // namespace
}  // namespace kevra
