/*
 * Checks the code and Chinese name of each credit level by its index, and that an index just
 * outside the table ends the program.
 */
#include <gtest/gtest.h>

#include "search/CreditLevels.h"

namespace {

using sorvane::CreditLevelCode;
using sorvane::CreditLevelName;

// Each level's name says its count in Chinese numerals and its symbol, beside its code.
TEST(CreditLevelNames, NameEachLevelInChineseBesideItsCode) {
    const char* counts[] = {"一", "二", "三", "四", "五"};
    const struct {
        const char* code;
        const char* name;
    } groups[] = {{"heart", "心"}, {"diamond", "钻"}, {"crown", "皇冠"}, {"goldencrown", "金冠"}};
    for (int group = 0; group < 4; ++group)
        for (int symbols = 1; symbols <= 5; ++symbols) {
            // Five levels to a group, counted from 0: three crowns are 5 * 2 + 3 - 1 = 12,
            // "3crown" and "三皇冠".
            const int index = 5 * group + symbols - 1;
            EXPECT_EQ(CreditLevelCode(index), std::to_string(symbols) + groups[group].code);
            EXPECT_EQ(CreditLevelName(index), std::string(counts[symbols - 1]) + groups[group].name)
                << index;
        }
}

TEST(CreditLevelNamesDeathTest, RefusesAnIndexOutsideTheTable) {
    // Runs each dying statement in a freshly started copy of the test program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern accepts whatever is printed on dying.
    EXPECT_DEATH(CreditLevelName(-1), "");
    EXPECT_DEATH(CreditLevelName(20), "");
}

} // namespace
