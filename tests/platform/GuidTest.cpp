// GUID texts: the braced upper-case registry form, a new value each call.

#include "platform/Guid.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

TEST(GuidTest, BracedUpperCaseGroups)
{
    std::string g = NewGuidText();
    // The length is 32 hex digits, 4 hyphens and 2 braces, which makes 38.
    ASSERT_EQ(g.size(), 38u);
    EXPECT_EQ(g.front(), '{');
    EXPECT_EQ(g.back(), '}');
    for (size_t i = 1; i < 37; ++i) {
        SCOPED_TRACE(i);
        // Hyphens after the opening brace split the digits into groups of 8, 4, 4, 4 and 12.
        if (i == 9 || i == 14 || i == 19 || i == 24)
            EXPECT_EQ(g[i], '-');
        else
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(g[i])) || (g[i] >= 'A' && g[i] <= 'F')) << g;
    }
}

TEST(GuidTest, EveryCallGivesAnotherGuid)
{
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i)
        seen.insert(NewGuidText());
    // A set of 100 means none of the 100 calls repeated a value.
    EXPECT_EQ(seen.size(), 100u);
}
