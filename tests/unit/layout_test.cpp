// The stored layout of the main window, read as the program reads it, against the window's
// description.

#include <cmath>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "ui/Unit1.h"

using namespace sorvane::ui;

namespace {

// Each test gets its own fixture and so parses the layout afresh. The tests then compare the raw
// stored text through Get and Int, without building a window.
class StoredLayout : public testing::Test {
protected:
    void SetUp() override {
        // The lookup returns a reference that this function owns and gives back below.
        GBytes* bytes = g_resources_lookup_data("/org/sorvane/ui/Unit1.layout",
                                                G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
        ASSERT_NE(bytes, nullptr) << "the layout is not in the resource bundle";
        gsize size = 0;
        const auto* data = static_cast<const gchar*>(g_bytes_get_data(bytes, &size));
        // The key file keeps its own copy of what it parses, so the bytes can be released right
        // after loading.
        ASSERT_TRUE(g_key_file_load_from_data(file, data, size, G_KEY_FILE_NONE, nullptr));
        g_bytes_unref(bytes);
    }
    // Runs even when an assertion stops SetUp. The key file exists from the fixture's construction
    // on, so there is one to free in that case too.
    void TearDown() override { g_key_file_free(file); }

    // An absent key reads as "<missing>", which keeps it apart from a key stored with an empty
    // value. Tables use the same word to demand that a key is not stored. The GLib string is
    // copied and then freed, so callers own nothing.
    std::string Get(const char* group, const char* key) const {
        gchar* value = g_key_file_get_string(file, group, key, nullptr);
        std::string result = value ? value : "<missing>";
        g_free(value);
        return result;
    }
    // For an absent key std::stoi is handed "<missing>" and throws, which GoogleTest reports as a
    // failure of the running test.
    int Int(const char* group, const char* key) const { return std::stoi(Get(group, key)); }

    GKeyFile* file = g_key_file_new();
};

// Groups are compared in file order, and each parent stands before its children: Panel3, for
// example, comes ahead of m_key and Button1. A null parent in the table means that no Parent key
// is stored.
TEST_F(StoredLayout, CreatesTheComponentsInOrderWithTheirClassesAndParents) {
    const struct {
        const char* name;
        const char* cls;
        const char* parent;
    } expected[] = {
        {"Form1", "TForm1", nullptr},
        {"SkinData1", "TSkinData", nullptr},
        {"Panel1", "TPanel", "Form1"},
        {"Label1", "TLabel", "Panel1"},
        {"Label2", "TLabel", "Panel1"},
        {"Panel2", "TPanel", "Form1"},
        {"m_web", "TRestrictedWebBrowser", "Panel2"},
        {"ImageList2", "TImageList", nullptr},
        {"Panel3", "TPanel", "Form1"},
        {"bsSkinStdLabel1", "TbsSkinStdLabel", "Panel3"},
        {"m_key", "TEdit", "Panel3"},
        {"bsSkinStdLabel2", "TbsSkinStdLabel", "Panel3"},
        {"m_sc", "TComboBoxEx", "Panel3"},
        {"bsSkinStdLabel3", "TbsSkinStdLabel", "Panel3"},
        {"m_ec", "TComboBoxEx", "Panel3"},
        {"Button1", "TButton", "Panel3"},
        {"m_web2", "TWebBrowser", "Panel3"},
    };
    gsize count = 0;
    gchar** groups = g_key_file_get_groups(file, &count);
    // Has to stop the test on a mismatch, because the loop uses the file's group count to index
    // the expected table.
    ASSERT_EQ(count, std::size(expected));
    for (gsize i = 0; i < count; ++i) {
        const auto& e = expected[i];
        EXPECT_STREQ(groups[i], e.name);
        EXPECT_EQ(Get(e.name, "Class"), e.cls) << e.name;
        EXPECT_EQ(Get(e.name, "Parent"), e.parent ? e.parent : "<missing>") << e.name;
    }
    // Frees the array together with the names in it, so it has to come after the last use of
    // groups.
    g_strfreev(groups);
}

// Positions count from the parent's corner, which is why m_web sits at 0, 0 inside Panel2. The
// numbers fit together: Panel1 is 17 high and Panel3 starts at 17 with a height of 418, which
// fills the client height of 435. Changing one of them usually means changing its neighbours.
TEST_F(StoredLayout, PlacesEveryControlAsTheWindowDescribes) {
    const struct {
        const char* name;
        int left, top, width, height;
        const char* align;
        const char* visible;
        const char* tabOrder;
    } expected[] = {
        {"Panel1", 0, 0, 515, 17, "alTop", "<missing>", "0"},
        {"Label1", 8, 2, 48, 13, "<missing>", "<missing>", "<missing>"},
        {"Label2", 62, 2, 48, 13, "<missing>", "<missing>", "<missing>"},
        {"Panel2", 161, 2, 20, 20, "<missing>", "<missing>", "1"},
        {"m_web", 0, 0, 20, 20, "alClient", "<missing>", "0"},
        {"Panel3", 0, 17, 515, 418, "alClient", "false", "2"},
        {"bsSkinStdLabel1", 6, 6, 48, 12, "<missing>", "<missing>", "<missing>"},
        {"m_key", 52, 2, 102, 21, "<missing>", "<missing>", "0"},
        {"bsSkinStdLabel2", 160, 6, 60, 12, "<missing>", "<missing>", "<missing>"},
        {"m_sc", 218, 2, 113, 22, "<missing>", "<missing>", "1"},
        {"bsSkinStdLabel3", 334, 6, 6, 12, "<missing>", "<missing>", "<missing>"},
        {"m_ec", 341, 2, 113, 22, "<missing>", "<missing>", "2"},
        {"Button1", 458, 1, 53, 24, "<missing>", "<missing>", "3"},
        {"m_web2", 2, 29, 511, 387, "<missing>", "<missing>", "4"},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(Int(e.name, "Left"), e.left) << e.name;
        EXPECT_EQ(Int(e.name, "Top"), e.top) << e.name;
        EXPECT_EQ(Int(e.name, "Width"), e.width) << e.name;
        EXPECT_EQ(Int(e.name, "Height"), e.height) << e.name;
        // Align, Visible and TabOrder are compared as text, so "<missing>" can stand for a key
        // that is left out. Visible is stored for Panel3 alone among these controls.
        EXPECT_EQ(Get(e.name, "Align"), e.align) << e.name;
        EXPECT_EQ(Get(e.name, "Visible"), e.visible) << e.name;
        EXPECT_EQ(Get(e.name, "TabOrder"), e.tabOrder) << e.name;
    }
}

TEST_F(StoredLayout, GivesTheWindowItsCaptionSizeAndPlaceAboveTheScreen) {
    EXPECT_EQ(Get("Form1", "Caption"), "Sorvane V9.1");
    EXPECT_EQ(Get("Form1", "BorderStyle"), "bsSingle");
    EXPECT_EQ(Get("Form1", "BorderIcons"), "biSystemMenu;biMinimize");
    EXPECT_EQ(Int("Form1", "ClientWidth"), 515);
    EXPECT_EQ(Int("Form1", "ClientHeight"), 435);
    EXPECT_EQ(Int("Form1", "Left"), 0);
    // With a client height of 435 the client area ends at -1000 + 435 = -565, still above the top
    // of the screen.
    EXPECT_EQ(Int("Form1", "Top"), -1000);
    EXPECT_EQ(Get("Form1", "Position"), "poDesigned");
    EXPECT_EQ(Get("Form1", "Font.Name"), "Tahoma");
    EXPECT_EQ(Int("Form1", "Font.Height"), -11);
    EXPECT_EQ(Get("Form1", "OnCreate"), "FormCreate");
    // The code's outer sizes are the stored client size plus the skin's frame.
    EXPECT_EQ(Int("Form1", "ClientWidth") + TForm::FrameWidth, ShopModeWidth);
    EXPECT_EQ(Int("Form1", "ClientHeight") + TForm::FrameHeight, ShopModeHeight);
}

// Label1 is stored as the selected tab: highlight colour, underline and HelpContext 1, against
// normal colour, no style and HelpContext 0 for Label2. The two share their mouse enter and leave
// handlers, but each has its own click handler.
TEST_F(StoredLayout, GivesTheTabsTheirCaptionsLooksMarkersAndHandlers) {
    EXPECT_EQ(Get("Label1", "Caption"), "商品搜索");
    EXPECT_EQ(Get("Label2", "Caption"), "店铺搜索");
    // The stored colours are the tab colours the mode switch assigns.
    EXPECT_EQ(Int("Label1", "Font.Color"), TabHighlightColor);
    EXPECT_EQ(Int("Label2", "Font.Color"), TabNormalColor);
    EXPECT_EQ(Get("Label1", "Font.Style"), "fsUnderline");
    // The key has to be there with an empty value; a missing key would read as "<missing>" and
    // fail.
    EXPECT_EQ(Get("Label2", "Font.Style"), "");
    EXPECT_EQ(Int("Label1", "HelpContext"), 1);
    EXPECT_EQ(Int("Label2", "HelpContext"), 0);
    for (const char* label : {"Label1", "Label2"}) {
        EXPECT_EQ(Get(label, "Cursor"), "crHandPoint");
        EXPECT_EQ(Get(label, "OnMouseEnter"), "Label1MouseEnter");
        EXPECT_EQ(Get(label, "OnMouseLeave"), "Label1MouseLeave");
    }
    EXPECT_EQ(Get("Label1", "OnClick"), "Label1Click");
    EXPECT_EQ(Get("Label2", "OnClick"), "Label2Click");
}

TEST_F(StoredLayout, GivesTheStripItsCaptionsPickersAndButton) {
    EXPECT_EQ(Get("bsSkinStdLabel1", "Caption"), "关键字：");
    EXPECT_EQ(Get("bsSkinStdLabel2", "Caption"), "信用范围：");
    EXPECT_EQ(Get("bsSkinStdLabel3", "Caption"), "-");
    for (const char* caption : {"bsSkinStdLabel1", "bsSkinStdLabel2", "bsSkinStdLabel3"}) {
        EXPECT_EQ(Get(caption, "DefaultFont.Name"), "宋体") << caption;
        EXPECT_EQ(Int(caption, "DefaultFont.Height"), -12) << caption;
    }
    // Both pickers must agree on style, image list and sizes. ImageList2 is the name of a
    // component in the same layout.
    for (const char* picker : {"m_sc", "m_ec"}) {
        EXPECT_EQ(Get(picker, "Style"), "csExDropDownList");
        EXPECT_EQ(Get(picker, "Images"), "ImageList2");
        EXPECT_EQ(Int(picker, "ItemHeight"), 16);
        EXPECT_EQ(Int(picker, "DropDownCount"), 14);
    }
    for (const char* control : {"m_key", "m_sc", "m_ec"})
        EXPECT_EQ(Get(control, "ImeName"), "中文 (简体) - 搜狗拼音输入法") << control;
    EXPECT_EQ(Get("Button1", "Caption"), "搜索");
    EXPECT_EQ(Get("Button1", "Default"), "false");
    EXPECT_EQ(Get("Button1", "OnClick"), "Button1Click");
    EXPECT_EQ(Get("m_web", "OnDocumentComplete"), "m_webDocumentComplete");
    // Only the first browser has a completion handler in the layout, so a key turning up here is a
    // failure.
    EXPECT_EQ(Get("m_web2", "OnDocumentComplete"), "<missing>");
}

// The stored extent has to follow the control's pixel size. For m_web, 20 pixels give 20 * 2540 /
// 96 = 529.17, rounded to 529; for m_web2, 511 by 387 pixels give 13520 by 10239. Resizing a
// browser in the layout therefore means storing a new extent as well.
TEST_F(StoredLayout, BrowserStateExtentMatchesTheControlSizeInHimetric) {
    const struct {
        const char* name;
        int flags;
    } browsers[] = {{"m_web", 10}, {"m_web2", 8}};
    for (const auto& b : browsers) {
        gsize n = 0;
        gint* extent = g_key_file_get_integer_list(file, b.name, "ControlData.Extent", &n, nullptr);
        // n stays 0 when the list cannot be read, so the test stops here before it indexes the
        // array.
        ASSERT_EQ(n, 2u) << b.name;
        // HIMETRIC is hundredths of a millimetre: 2540 to the inch, 96 pixels to the inch.
        EXPECT_EQ(extent[0], std::lround(Int(b.name, "Width") * 2540.0 / 96)) << b.name;
        EXPECT_EQ(extent[1], std::lround(Int(b.name, "Height") * 2540.0 / 96)) << b.name;
        EXPECT_EQ(Int(b.name, "ControlData.Flags"), b.flags) << b.name;
        g_free(extent);
    }
}

} // namespace
