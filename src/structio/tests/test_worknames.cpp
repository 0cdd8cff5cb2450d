// Tests of the numbered work-file names.
#include "structio/worknames.hpp"

#include <gtest/gtest.h>

#include <stdexcept>  // for invalid_argument

namespace kevra {
namespace {

TEST(WorknamesTest, NamesCarryTheFullNumber) {
    const struct {
        long n;
        const char* name1;
        const char* name3;
    } cases[] = {
        {0, "scoord.0", "tmpcoord_kevra.0"},
        {7, "scoord.7", "tmpcoord_kevra.7"},
        {10, "scoord.10", "tmpcoord_kevra.10"},
        {999, "scoord.999", "tmpcoord_kevra.999"},
        {1000, "scoord.1000", "tmpcoord_kevra.1000"},
        {10000, "scoord.10000", "tmpcoord_kevra.10000"},
        {99999, "scoord.99999", "tmpcoord_kevra.99999"},
        {123456, "scoord.123456", "tmpcoord_kevra.123456"},  // beyond five digits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getname1(c.n), c.name1);
        EXPECT_EQ(getname3(c.n), c.name3);
    }
    EXPECT_THROW(getname1(-1), std::invalid_argument);
    EXPECT_THROW(getname3(-1), std::invalid_argument);
}

TEST(WorknamesTest, RmsdCommand) {
    EXPECT_EQ(getname2(5, 123), "rmsd scoord.5 scoord.123>/dev/null");
    EXPECT_EQ(getname2(123, 7), "rmsd scoord.123 scoord.7>/dev/null");
    EXPECT_EQ(getname2(42, 42), "rmsd scoord.42 scoord.42>/dev/null");
    EXPECT_EQ(getname2(1000, 1), "rmsd scoord.1000 scoord.1>/dev/null");
}

}  // namespace
}  // namespace kevra
