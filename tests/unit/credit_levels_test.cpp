/*
 * Checks the credit level codes against names rebuilt from a symbol count and a group word, and
 * checks that an index just outside either end stops the process.
 */
#include <gtest/gtest.h>

#include "search/CreditLevels.h"

namespace {

using sorvane::CreditLevelCode;
using sorvane::CreditLevelCodes;

TEST(CreditLevelCodes, NamesTheTwentyLevelsInAscendingOrder) {
    ASSERT_EQ(CreditLevelCodes.size(), 20u);
    const char* groups[] = {"heart", "diamond", "crown", "goldencrown"};
    const std::size_t lengths[] = {6, 8, 6, 12};
    for (int group = 0; group < 4; ++group) {
        for (int symbols = 1; symbols <= 5; ++symbols) {
            // Five levels to a group: group 2 with 3 symbols gives 5 * 2 + 3 - 1 = 12, which must
            // read "3crown".
            const int index = 5 * group + symbols - 1;
            const std::string expected = std::to_string(symbols) + groups[group];
            EXPECT_EQ(CreditLevelCode(index), expected) << index;
            EXPECT_EQ(CreditLevelCode(index).size(), lengths[group]) << index;
        }
    }
    // One word, no blank or underscore; the first of each group.
    EXPECT_EQ(CreditLevelCode(15), "1goldencrown");
    EXPECT_EQ(CreditLevelCode(5), "1diamond");
    EXPECT_EQ(CreditLevelCode(10), "1crown");
}

TEST(CreditLevelCodesDeathTest, RefusesAnIndexOutsideTheTable) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first index below the table and, with twenty entries, the first one past it.
    EXPECT_DEATH(CreditLevelCode(-1), "");
    EXPECT_DEATH(CreditLevelCode(20), "");
}

} // namespace
