// What the one-line keyword box makes of text pasted or dropped into it.

#include <gtest/gtest.h>

#include "platform/Controls.h"

using sorvane::platform::SingleLineText;

namespace {

TEST(SingleLineText, LineBreaksGoAtTheEndsAndBecomeBlanksInsideAndTabsBlanks) {
    const struct {
        const char* pasted;
        const char* kept;
    } cases[] = {
        {"手机\n", "手机"},             // a line copied with its end
        {"\r\n手机\r\n", "手机"},       // a Windows line, a break before it too
        {"手机\r", "手机"},             // an old Mac line end
        {"\n\r\n\n手机\n\n", "手机"},   // several at both ends
        {"手机\r\n壳", "手机 壳"},      // CR LF is one break, one blank
        {"手机\n壳\r套", "手机 壳 套"}, // each break inside a blank
        {"一\n\n二", "一  二"},         // an empty line between: two breaks, two blanks
        {"手机\t壳", "手机 壳"},        // shown as a blank, sent as one
        {"\t手机\t", " 手机 "},         // a tab is no line break: kept as its blank
        {" 手机 \n", " 手机 "},         // the blanks before a break stay
        {"两个  空格", "两个  空格"},   // two blanks stay two blanks
        {"50% a&b", "50% a&b"},         // everything else exactly as it is
        {"\n", ""},
        {"\r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SingleLineText(c.pasted), c.kept) << testing::PrintToString(c.pasted);
}

} // namespace
