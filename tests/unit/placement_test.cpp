#include <gtest/gtest.h>

#include "ui/Unit1.h"

using namespace sorvane::ui;

// Found by argument-dependent lookup, so beside WindowPlace.
void PrintTo(const WindowPlace& place, std::ostream* out) {
    *out << place.Left << ", " << place.Top;
}

namespace {

struct PlacementCase {
    TMonitor monitor;
    WindowPlace place;
};

void PrintTo(const PlacementCase& c, std::ostream* out) {
    *out << c.monitor.Width << " x " << c.monitor.Height << " at " << c.monitor.Left << ", "
         << c.monitor.Top;
}

class FirstPlacementTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(FirstPlacementTest, CentresAcrossAndTenPixelsAboveTheMiddleOfThePrimaryMonitor) {
    EXPECT_EQ(FirstPlacement(GetParam().monitor), GetParam().place);
}

INSTANTIATE_TEST_SUITE_P(MonitorsAtTheOrigin, FirstPlacementTest,
                         testing::Values(PlacementCase{{0, 0, 1024, 768}, {17, 31}},
                                         PlacementCase{{0, 0, 1280, 720}, {145, 7}},
                                         PlacementCase{{0, 0, 1280, 1024}, {145, 159}},
                                         PlacementCase{{0, 0, 1366, 768}, {188, 31}},
                                         PlacementCase{{0, 0, 1440, 900}, {225, 97}},
                                         PlacementCase{{0, 0, 1920, 1080}, {465, 187}},
                                         // Truncation toward zero: -94, not -95.
                                         PlacementCase{{0, 0, 800, 600}, {-94, -52}},
                                         // The lowest screen that is placed once, and one less.
                                         PlacementCase{{0, 0, 1024, 705}, {17, 0}},
                                         PlacementCase{{0, 0, 1024, 704}, {17, -1}}));

// The primary monitor elsewhere on the screen: its origin is added to the offset within it.
INSTANTIATE_TEST_SUITE_P(
    MonitorsElsewhere, FirstPlacementTest,
    testing::Values(
        // Left of the screen's origin, and above it.
        PlacementCase{{-1280, 0, 1280, 1024}, {-1135, 159}},
        PlacementCase{{0, -1080, 1920, 1080}, {465, -893}},
        // Right of another monitor, and below one.
        PlacementCase{{1920, 0, 1366, 768}, {2108, 31}},
        PlacementCase{{0, 1080, 1920, 1080}, {465, 1267}},
        PlacementCase{{1920, 1080, 1440, 900}, {2145, 1177}},
        // The offset truncates toward zero, not the sum: 1366 - 94, not (2 * 1366 - 189) / 2;
        // -1000 - 94, not -1095.
        PlacementCase{{1366, 200, 800, 600}, {1272, 148}},
        PlacementCase{{-1000, -600, 800, 600}, {-1094, -652}},
        // Placed once where the window's top meets the monitor's top, not the screen's.
        PlacementCase{{0, 300, 1024, 705}, {17, 300}},
        PlacementCase{{0, 300, 1024, 704}, {17, 299}}));

} // namespace
