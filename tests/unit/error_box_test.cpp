/*
 * Checks the wording of error messages: the closing full stop, the line naming class, module and
 * address, and the class name and message recovered from a thrown exception.
 */
#include <gtest/gtest.h>

#include "platform/ErrorBox.h"

using namespace sorvane::platform;

namespace {

// The last byte is compared with "." (0x2E): "/" (0x2F) gets a full stop added, "-" (0x2D) does
// not.
TEST(ErrorBoxText, AppendsAFullStopUnlessTheLastCharacterSortsAtOrBeforeIt) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"", ""},
        {"Invalid URL", "Invalid URL."},
        {"Done.", "Done."},
        {"Really?", "Really?."}, // "?" sorts after "."
        {"Ends in a blank ", "Ends in a blank "},
        {"Ends in a comma,", "Ends in a comma,"},
        {"Ends in a dash-", "Ends in a dash-"},
        {"Ends in a slash/", "Ends in a slash/."},
        {"Ends in a digit 7", "Ends in a digit 7."},
        {"网络错误", "网络错误."}, // a multi-byte last character sorts after "."
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorBoxText(c.message), c.shown) << '"' << c.message << '"';
}

TEST(ApplicationErrorText, NamesTheClassModuleAndAddressThenTheMessage) {
    // Just a number to format: 0x4a2b10 must come out as eight upper-case hex digits, 004A2B10.
    const void* address = reinterpret_cast<const void*>(std::uintptr_t{0x4a2b10});
    EXPECT_EQ(ApplicationErrorText("LayoutError", "sorvane", address, "layout [m_web]: broken"),
              "Exception LayoutError in module sorvane at 004A2B10.\nlayout [m_web]: broken");
}

TEST(DescribeCurrentException, GivesTheClassNameOfWhatWasThrown) {
    try {
        throw std::invalid_argument("Invalid URL: nowhere");
    } catch (...) {
        // The call takes no argument, so it has to stand inside the handler, while the exception
        // is still the current one.
        const CaughtError error = DescribeCurrentException();
        EXPECT_EQ(error.className, "std::invalid_argument");
        EXPECT_EQ(error.message, "Invalid URL: nowhere");
    }
}

} // namespace
