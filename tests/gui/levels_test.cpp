// The two credit pickers on the real window: their items, the open list and a choice.

#include "tests/gui/WindowFixture.h"

using namespace sorvane::ui;

namespace {

class PickerTest : public WindowTest {
protected:
    void SetUp() override {
        Start();
        ASSERT_TRUE(WaitPlaced());
        // The strip is on the shop-search panel; the first switch searches once, and that
        // search has arrived and shown before a test counts requests.
        ASSERT_TRUE(WaitLoadedAfter(form->m_web2, [&] { form->Label2Click(form->Label2); }));
        ASSERT_EQ(site->CountFor(ShopPath), 1u);
        ASSERT_TRUE(gui::PumpUntil([&] { return form->m_sc->Widget().get_mapped(); }));
        Settled();
        ASSERT_TRUE(gui::Focus(form->Window()));
    }
    // The rows of the open list that are wholly in view.
    std::pair<int, int> VisibleRows(TComboBoxEx* picker) {
        Gtk::TreeModel::Path first, last;
        picker->ListView().get_visible_range(first, last);
        return {first.empty() ? -1 : first[0], last.empty() ? -1 : last[0]};
    }
};

TEST_F(PickerTest, BothListTheTwentyLevelsWithTheFullRangeSelected) {
    for (TComboBoxEx* picker : {form->m_sc, form->m_ec}) {
        ASSERT_EQ(picker->ItemsEx().size(), 20u);
        for (int k = 0; k < 20; ++k) {
            EXPECT_EQ(picker->ItemsEx()[k].ImageIndex, k);
            EXPECT_EQ(picker->ItemsEx()[k].SelectedImageIndex, k);
            EXPECT_EQ(picker->ItemsEx()[k].Caption, "");
        }
        EXPECT_EQ(picker->Images(), form->ImageList2);
        EXPECT_EQ(picker->Style(), csExDropDownList);
    }
    EXPECT_EQ(form->ImageList2->Count(), 20);
    EXPECT_EQ(form->m_sc->ItemIndex(), 0);
    EXPECT_EQ(form->m_ec->ItemIndex(), 19);
}

TEST_F(PickerTest, TheClosedBoxShowsTheSelectedPictureAndNoText) {
    // Compare the pixels of the closed box with the level's picture: the picture is drawn 1:1.
    for (auto [picker, level] : {std::pair{form->m_sc, 0}, std::pair{form->m_ec, 19}}) {
        Gtk::Widget& box = picker->Widget();
        ASSERT_TRUE(gui::WaitForDrawn(box));
        auto shot = Gdk::Pixbuf::create(box.get_window(), box.get_allocation().get_x(),
                                        box.get_allocation().get_y(), box.get_allocated_width(),
                                        box.get_allocated_height());
        auto picture = form->ImageList2->Image(level);
        // Find the picture's first opaque pixel row in the shot: a red heart or a gold crown.
        int matches = 0;
        const int n = shot->get_n_channels(), stride = shot->get_rowstride();
        const int pn = picture->get_n_channels(), pstride = picture->get_rowstride();
        const guint8* s = shot->get_pixels();
        const guint8* p = picture->get_pixels();
        for (int oy = 0; oy + 16 <= shot->get_height() && !matches; ++oy)
            for (int ox = 0; ox + 88 <= shot->get_width() && !matches; ++ox) {
                bool same = true;
                for (int y = 0; y < 16 && same; ++y)
                    for (int x = 0; x < 88 && same; ++x) {
                        const guint8* pp = p + y * pstride + x * pn;
                        if (pp[3] != 255)
                            continue;
                        const guint8* sp = s + (oy + y) * stride + (ox + x) * n;
                        same = sp[0] == pp[0] && sp[1] == pp[1] && sp[2] == pp[2];
                    }
                matches += same;
            }
        EXPECT_EQ(matches, 1) << picker->Name() << " does not show level " << level << " at 1:1";
    }
}

TEST_F(PickerTest, TheOpenListShowsFourteenRowsAndScrollsToTheOtherSix) {
    TComboBoxEx* picker = form->m_sc;
    const size_t searches = site->CountFor(ShopPath);
    gui::ClickWidget(picker->Widget());
    ASSERT_TRUE(gui::PumpUntil([&] { return picker->PopupWindow().get_mapped(); }));
    Gdk::Rectangle visible;
    gui::PumpUntil([&] {
        picker->ListView().get_visible_rect(visible);
        return visible.get_height() == 14 * 16 && VisibleRows(picker).second >= 0;
    });
    EXPECT_EQ(visible.get_height(), 14 * 16);
    Gdk::Rectangle row;
    picker->ListView().get_background_area(Gtk::TreeModel::Path("0"),
                                           *picker->ListView().get_column(0), row);
    EXPECT_EQ(row.get_height(), 16);
    EXPECT_EQ(VisibleRows(picker), std::make_pair(0, 13));
    EXPECT_GE(gui::ViewablePopupCount(), 1);

    // The wheel scrolls the list to its end; the last row is five golden crowns. Each turn
    // scrolls on from where the list has got to, which on a slow machine is not far, so the
    // wheel turns until the list has come to rest at its end.
    int x = 0, y = 0;
    gui::RootOrigin(picker->ListView(), x, y);
    gui::MovePointer(x + 40, y + 100);
    const auto scroll = picker->ListView().get_vadjustment();
    gui::PumpUntil([&] {
        if (scroll->get_value() >= scroll->get_upper() - scroll->get_page_size())
            return true;
        gui::Click(5);
        return false;
    });
    EXPECT_EQ(VisibleRows(picker).second, 19);

    // Choose the last row with a click: the picker takes it, the list closes, nothing else moves.
    Gdk::Rectangle last;
    picker->ListView().get_background_area(Gtk::TreeModel::Path("19"),
                                           *picker->ListView().get_column(0), last);
    int bx = 0, by = 0;
    picker->ListView().convert_bin_window_to_widget_coords(last.get_x(), last.get_y(), bx, by);
    gui::ClickAt(x + 40, y + by + 8);
    ASSERT_TRUE(gui::PumpUntil([&] { return !picker->PopupWindow().get_visible(); }));
    EXPECT_EQ(form->m_sc->ItemIndex(), 19);
    EXPECT_EQ(form->m_ec->ItemIndex(), 19);
    EXPECT_EQ(form->m_key->Text(), "");
    // The choice has been handled; a search it started would arrive now.
    gui::Pump(300);
    EXPECT_EQ(site->CountFor(ShopPath), searches) << "a choice made a request";
}

TEST_F(PickerTest, EscapeClosesTheListWithoutChoosing) {
    TComboBoxEx* picker = form->m_ec;
    gui::ClickWidget(picker->Widget());
    ASSERT_TRUE(gui::PumpUntil([&] { return picker->PopupWindow().get_mapped(); }));
    gui::PressKey(GDK_KEY_Up);
    gui::PressKey(GDK_KEY_Escape);
    ASSERT_TRUE(gui::PumpUntil([&] { return !picker->PopupWindow().get_visible(); }));
    EXPECT_EQ(picker->ItemIndex(), 19);
}

} // namespace
