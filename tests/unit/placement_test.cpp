#include <gtest/gtest.h>

#include "ui/Unit1.h"

namespace {

struct PlacementCase {
    int width, height;
    WindowPlace place;
};

class FirstPlacementTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(FirstPlacementTest, CentresAcrossAndTenPixelsAboveTheMiddle) {
    const PlacementCase& c = GetParam();
    EXPECT_EQ(FirstPlacement(c.width, c.height), c.place) << c.width << " x " << c.height;
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FirstPlacementTest,
    testing::Values(PlacementCase{1024, 768, {17, 31}}, PlacementCase{1280, 720, {145, 7}},
                    PlacementCase{1280, 1024, {145, 159}}, PlacementCase{1366, 768, {188, 31}},
                    PlacementCase{1440, 900, {225, 97}}, PlacementCase{1920, 1080, {465, 187}},
                    // Truncation toward zero: -94, not -95.
                    PlacementCase{800, 600, {-94, -52}},
                    // The lowest screen that is placed once, and one less.
                    PlacementCase{1024, 705, {17, 0}}, PlacementCase{1024, 704, {17, -1}}));

} // namespace
