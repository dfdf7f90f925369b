#include <gtest/gtest.h>

#include "ui/Unit1.h"

using namespace sorvane::ui;

// Found by argument-dependent lookup, so beside WindowPlace.
void PrintTo(const WindowPlace& place, std::ostream* out) {
    *out << place.Left << ", " << place.Top;
}

namespace {

// A monitor with panels or docks along its edges, each edge's given by its thickness; none by
// default, and the work area is then the whole monitor.
TMonitor Monitor(int left, int top, int width, int height, TRect panels = {}) {
    return {left,
            top,
            width,
            height,
            {left + panels.Left, top + panels.Top, left + width - panels.Right,
             top + height - panels.Bottom}};
}

struct PlacementCase {
    TMonitor monitor;
    WindowPlace place;
};

void PrintTo(const PlacementCase& c, std::ostream* out) {
    const TRect& work = c.monitor.WorkareaRect;
    *out << c.monitor.Width << " x " << c.monitor.Height << " at " << c.monitor.Left << ", "
         << c.monitor.Top << ", work area " << work.Left << ", " << work.Top << " to " << work.Right
         << ", " << work.Bottom;
}

class FirstPlacementTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(FirstPlacementTest, CentresAcrossAndTenPixelsAboveTheMiddleWithinTheWorkArea) {
    EXPECT_EQ(FirstPlacement(GetParam().monitor), GetParam().place);
}

INSTANTIATE_TEST_SUITE_P(MonitorsAtTheOrigin, FirstPlacementTest,
                         testing::Values(PlacementCase{Monitor(0, 0, 1024, 768), {17, 31}},
                                         PlacementCase{Monitor(0, 0, 1280, 720), {145, 7}},
                                         PlacementCase{Monitor(0, 0, 1280, 1024), {145, 159}},
                                         PlacementCase{Monitor(0, 0, 1366, 768), {188, 31}},
                                         PlacementCase{Monitor(0, 0, 1440, 900), {225, 97}},
                                         PlacementCase{Monitor(0, 0, 1920, 1080), {465, 187}},
                                         // The lowest screen that the centred window fits, and
                                         // one less: its top goes on the screen's top edge.
                                         PlacementCase{Monitor(0, 0, 1024, 705), {17, 0}},
                                         PlacementCase{Monitor(0, 0, 1024, 704), {17, 0}},
                                         // Small screens: the top edge, and the left one where
                                         // the window is wider than the screen, on the screen.
                                         PlacementCase{Monitor(0, 0, 1024, 600), {17, 0}},
                                         PlacementCase{Monitor(0, 0, 800, 600), {0, 0}}));

// Panels and docks: the top and left edges go on the work area only where centring would put
// them outside it; a panel the window does not reach changes nothing.
INSTANTIATE_TEST_SUITE_P(
    MonitorsWithPanels, FirstPlacementTest,
    testing::Values(PlacementCase{Monitor(0, 0, 1280, 720, {.Top = 27}), {145, 27}},
                    PlacementCase{Monitor(0, 0, 1920, 1080, {.Top = 27}), {465, 187}},
                    PlacementCase{Monitor(0, 0, 1024, 768, {.Top = 31}), {17, 31}},
                    PlacementCase{Monitor(0, 0, 1024, 768, {.Top = 32}), {17, 32}},
                    PlacementCase{Monitor(0, 0, 1366, 768, {.Bottom = 40}), {188, 31}},
                    PlacementCase{Monitor(0, 0, 1024, 600, {.Top = 30}), {17, 30}},
                    PlacementCase{Monitor(0, 0, 1024, 768, {.Left = 48}), {48, 31}},
                    PlacementCase{Monitor(0, 0, 800, 600, {.Left = 48, .Top = 24}), {48, 24}},
                    // Panels on the right and at the bottom leave the top-left edge alone.
                    PlacementCase{Monitor(0, 0, 800, 600, {.Right = 48, .Bottom = 40}), {0, 0}}));

// The primary monitor elsewhere on the screen: its origin is added to the offset within it.
INSTANTIATE_TEST_SUITE_P(MonitorsElsewhere, FirstPlacementTest,
                         testing::Values(
                             // Left of the screen's origin, and above it.
                             PlacementCase{Monitor(-1280, 0, 1280, 1024), {-1135, 159}},
                             PlacementCase{Monitor(0, -1080, 1920, 1080), {465, -893}},
                             // Right of another monitor, and below one.
                             PlacementCase{Monitor(1920, 0, 1366, 768), {2108, 31}},
                             PlacementCase{Monitor(0, 1080, 1920, 1080), {465, 1267}},
                             PlacementCase{Monitor(1920, 1080, 1440, 900), {2145, 1177}},
                             // Small monitors: on their own top-left corner, not the screen's.
                             PlacementCase{Monitor(1366, 200, 800, 600), {1366, 200}},
                             PlacementCase{Monitor(-1000, -600, 800, 600), {-1000, -600}},
                             PlacementCase{Monitor(0, 300, 1024, 704), {17, 300}},
                             PlacementCase{Monitor(1920, 0, 1024, 600, {.Top = 30}), {1937, 30}}));

} // namespace
