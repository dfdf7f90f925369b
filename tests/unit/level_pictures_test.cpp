// The committed level pictures and application icons, checked pixel by pixel. The pickers draw
// the level pictures over their own background and the list is masked, so every pixel must be
// fully opaque or fully clear, and the symbols must sit exactly where the layout expects them.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct PixbufUnref {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

Pixbuf load(const std::string& relative) {
    const std::string path = std::string(SORVANE_SOURCE_DIR) + "/" + relative;
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (!pixbuf) {
        ADD_FAILURE() << path << ": " << (error ? error->message : "unknown error");
        if (error)
            g_error_free(error);
    }
    return Pixbuf(pixbuf);
}

// Alpha of pixel (x, y); the caller has checked that the pixbuf is 8-bit RGBA.
int alpha(GdkPixbuf* p, int x, int y) {
    const guint8* pixels = gdk_pixbuf_read_pixels(p);
    return pixels[y * gdk_pixbuf_get_rowstride(p) + x * 4 + 3];
}

struct Group {
    const char* symbol;
    int width;
    int top;
    int bottom;
    std::array<int, 5> leftEdges;
};

// One row per group of five levels: one to five copies of the group's symbol.
constexpr std::array<Group, 4> kGroups{{
    {"heart", 15, 2, 14, {1, 17, 34, 50, 66}},
    {"diamond", 15, 2, 14, {0, 17, 34, 51, 68}},
    {"crown", 16, 0, 15, {0, 18, 36, 54, 72}},
    {"golden crown", 16, 0, 15, {0, 18, 36, 54, 72}},
}};

constexpr int kWidth = 88;
constexpr int kHeight = 16;

// A run of columns that each hold at least one opaque pixel, with the rows those pixels span.
struct ColumnRun {
    int left;
    int width;
    int top;
    int bottom;
};

std::vector<ColumnRun> opaqueRuns(GdkPixbuf* p) {
    std::vector<ColumnRun> runs;
    bool inRun = false;
    for (int x = 0; x < kWidth; ++x) {
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < kHeight; ++y) {
            if (alpha(p, x, y) != 0) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
        if (top < 0) {
            inRun = false;
            continue;
        }
        if (!inRun) {
            runs.push_back({x, 0, top, bottom});
            inRun = true;
        }
        ColumnRun& run = runs.back();
        ++run.width;
        run.top = std::min(run.top, top);
        run.bottom = std::max(run.bottom, bottom);
    }
    return runs;
}

std::string levelPath(int index) {
    char name[64];
    std::snprintf(name, sizeof name, "resources/levels/level%02d.png", index);
    return name;
}

class LevelPicture : public testing::TestWithParam<int> {};

TEST_P(LevelPicture, ShowsItsSymbolsMaskedAndInPlace) {
    const int index = GetParam();
    const Group& group = kGroups[index / 5];
    const int copies = index % 5 + 1;
    SCOPED_TRACE(levelPath(index) + ": " + std::to_string(copies) + " x " + group.symbol);

    Pixbuf picture = load(levelPath(index));
    ASSERT_TRUE(picture);
    GdkPixbuf* p = picture.get();
    ASSERT_EQ(gdk_pixbuf_get_width(p), kWidth);
    ASSERT_EQ(gdk_pixbuf_get_height(p), kHeight);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(p));
    ASSERT_EQ(gdk_pixbuf_get_n_channels(p), 4);
    ASSERT_EQ(gdk_pixbuf_get_bits_per_sample(p), 8);

    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int a = alpha(p, x, y);
            EXPECT_TRUE(a == 0 || a == 255) << "alpha " << a << " at (" << x << ", " << y << ")";
        }
    }

    // Every symbol is one unbroken run of columns, so the runs are the symbols.
    const std::vector<ColumnRun> runs = opaqueRuns(p);
    ASSERT_EQ(runs.size(), static_cast<size_t>(copies));
    for (int i = 0; i < copies; ++i) {
        SCOPED_TRACE("symbol " + std::to_string(i + 1));
        EXPECT_EQ(runs[i].left, group.leftEdges[i]);
        EXPECT_EQ(runs[i].width, group.width);
        EXPECT_EQ(runs[i].top, group.top);
        EXPECT_EQ(runs[i].bottom, group.bottom);
    }

    const int end = group.leftEdges[copies - 1] + group.width;
    for (int x = end; x < kWidth; ++x) {
        for (int y = 0; y < kHeight; ++y)
            EXPECT_EQ(alpha(p, x, y), 0)
                << "opaque right of the last symbol at (" << x << ", " << y << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(AllLevels, LevelPicture, testing::Range(0, 20));

class AppIcon : public testing::TestWithParam<int> {};

TEST_P(AppIcon, IsSquareRgbaAndVisible) {
    const int size = GetParam();
    const std::string path = "resources/icons/sorvane-" + std::to_string(size) + ".png";
    SCOPED_TRACE(path);

    Pixbuf icon = load(path);
    ASSERT_TRUE(icon);
    GdkPixbuf* p = icon.get();
    EXPECT_EQ(gdk_pixbuf_get_width(p), size);
    EXPECT_EQ(gdk_pixbuf_get_height(p), size);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(p));
    ASSERT_EQ(gdk_pixbuf_get_n_channels(p), 4);
    ASSERT_EQ(gdk_pixbuf_get_bits_per_sample(p), 8);

    int opaque = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(p); ++y) {
        for (int x = 0; x < gdk_pixbuf_get_width(p); ++x)
            opaque += alpha(p, x, y) == 255;
    }
    EXPECT_GT(opaque, 0);
}

INSTANTIATE_TEST_SUITE_P(AllSizes, AppIcon, testing::Values(16, 24, 32, 48));

} // namespace
