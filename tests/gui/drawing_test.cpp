// Pixels as the X server shows them: the tab captions at a scale factor of 1, and the pixel art at
// a scale factor of 2 or more (run with GDK_SCALE=2 on a screen large enough for the window).
// SORVANE_TEST_SHOTS=<dir> keeps the pictures that the checks look at.

#include <cstdlib>
#include <string>

#include <gdk/gdkkeysyms.h>

#include "platform/Application.h"
#include "tests/gui/WindowFixture.h"

using namespace sorvane::ui;

namespace {

// A new look takes a frame to restyle and one more to be drawn: two frames drawn after the change.
bool Redrawn(Gtk::Widget& widget) {
    return gui::WaitForDrawn(widget) && gui::WaitForDrawn(widget);
}

struct RGB {
    int r = 0, g = 0, b = 0;
};
int Distance(RGB a, RGB b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}
RGB Rgb(TColor color) {
    const RGBColor c = ColorToRGB(color);
    return {c.r, c.g, c.b};
}

// What the screen shows of a widget, in device pixels.
class Shot {
public:
    Shot(Gtk::Widget& widget, const char* name)
        : Shot(widget,
               Gdk::Rectangle(0, 0, widget.get_allocated_width(), widget.get_allocated_height()),
               name) {}
    // A part of the widget, in its own coordinates.
    Shot(Gtk::Widget& widget, const Gdk::Rectangle& part, const char* name) {
        // In the screen's logical pixels, as GDK has them at any scale factor.
        auto root = Gdk::Screen::get_default()->get_root_window();
        Gtk::Widget* toplevel = widget.get_toplevel();
        int x = 0, y = 0, wx = 0, wy = 0;
        toplevel->get_window()->get_origin(x, y);
        widget.translate_coordinates(*toplevel, 0, 0, wx, wy);
        x += wx;
        y += wy;
        m_pixbuf = Gdk::Pixbuf::create(root, x + part.get_x(), y + part.get_y(), part.get_width(),
                                       part.get_height());
        if (const char* dir = std::getenv("SORVANE_TEST_SHOTS"); dir && m_pixbuf)
            m_pixbuf->save(std::string(dir) + "/" + name + ".png", "png");
    }
    int Width() const { return m_pixbuf->get_width(); }
    int Height() const { return m_pixbuf->get_height(); }
    RGB At(int x, int y) const {
        const guint8* p =
            m_pixbuf->get_pixels() + y * m_pixbuf->get_rowstride() + x * m_pixbuf->get_n_channels();
        return {p[0], p[1], p[2]};
    }
    // How often the picture shows with each of its opaque pixels a solid square of scale ×
    // scale pixels, exactly in its colours.
    int Occurrences(const Glib::RefPtr<Gdk::Pixbuf>& picture, int scale) const {
        const int w = picture->get_width(), h = picture->get_height();
        const int n = picture->get_n_channels(), stride = picture->get_rowstride();
        const guint8* p = picture->get_pixels();
        int found = 0;
        for (int oy = 0; oy + h * scale <= Height(); ++oy)
            for (int ox = 0; ox + w * scale <= Width(); ++ox) {
                bool same = true;
                for (int y = 0; y < h * scale && same; ++y)
                    for (int x = 0; x < w * scale && same; ++x) {
                        const guint8* pp = p + (y / scale) * stride + (x / scale) * n;
                        if (n == 4 && pp[3] != 255)
                            continue;
                        const RGB s = At(ox + x, oy + y);
                        same = s.r == pp[0] && s.g == pp[1] && s.b == pp[2];
                    }
                found += same;
            }
        return found;
    }

private:
    Glib::RefPtr<Gdk::Pixbuf> m_pixbuf;
};

class DrawingTest : public WindowTest {
protected:
    void SetUp() override {
        Application->SetIcon(
            {"/org/sorvane/icons/sorvane-48.png", "/org/sorvane/icons/sorvane-32.png",
             "/org/sorvane/icons/sorvane-24.png", "/org/sorvane/icons/sorvane-16.png"});
        Start();
        // Placed and shown (the server's sizes are device pixels), with the start page loaded.
        ASSERT_TRUE(gui::PumpUntil([&] {
            const gui::XGeometry g = gui::ServerGeometry(form->Window());
            return form->Top() >= 0 && g.viewable && g.width == ProductModeWidth * Scale() &&
                   gui::TakesInput(form->Window());
        }));
        ASSERT_TRUE(WaitLoaded(form->m_web));
        gui::Focus(form->Window());
        // The pointer away from the tabs, whose looks it changes.
        const gui::XGeometry g = gui::ServerGeometry(form->Window());
        gui::MovePointer(g.x + g.width - 20, g.y + g.height - 20);
        ASSERT_TRUE(Redrawn(form->Window()));
    }
    int Scale() { return form->Window().get_scale_factor(); }
};

// Of a caption's ink, the share drawn in the caption's own colour, and the underline: the lowest
// row of ink, which must be one solid row of that colour across the text.
struct CaptionInk {
    int ink = 0, atColour = 0;
    int underlineInk = 0, underlineAtColour = 0;
};
CaptionInk Measure(const Shot& shot, RGB colour, RGB background) {
    CaptionInk m;
    int lowest = -1;
    for (int y = 0; y < shot.Height(); ++y)
        for (int x = 0; x < shot.Width(); ++x)
            if (Distance(shot.At(x, y), background) > 24) {
                ++m.ink;
                m.atColour += Distance(shot.At(x, y), colour) <= 24;
                lowest = y;
            }
    if (lowest < 0)
        return m;
    for (int x = 0; x < shot.Width(); ++x)
        if (Distance(shot.At(x, lowest), background) > 24) {
            ++m.underlineInk;
            m.underlineAtColour += Distance(shot.At(x, lowest), colour) <= 24;
        }
    return m;
}

TEST_F(DrawingTest, TabCaptionsAreInkOfTheirColourWithASolidUnderlineWhenSelected) {
    if (Scale() != 1)
        GTEST_SKIP() << "the captions are checked at a scale factor of 1";
    const RGB background = Shot(form->Panel1->Widget(), "tab-strip").At(0, 0);
    // The selected tab, and the other one under the pointer: both highlighted and underlined.
    int x = 0, y = 0;
    gui::RootOrigin(form->Label2->Widget(), x, y);
    gui::MovePointer(x + 5, y + 5);
    ASSERT_TRUE(gui::PumpUntil([&] { return form->Label2->Font().Color() == TabHighlightColor; }));
    ASSERT_TRUE(Redrawn(form->Window()));
    for (TLabel* label : {form->Label1, form->Label2}) {
        Gtk::Label& text = label->TextWidget();
        const Shot shot(text, label->Name().c_str());
        const CaptionInk m = Measure(shot, Rgb(TabHighlightColor), background);
        int textWidth = 0, textHeight = 0;
        text.get_layout()->get_pixel_size(textWidth, textHeight);
        ASSERT_GT(m.ink, 0) << label->Name();
        EXPECT_GE(m.atColour * 10, m.ink * 9)
            << label->Name() << ": " << m.atColour << " of " << m.ink << " ink pixels";
        EXPECT_EQ(m.underlineAtColour, m.underlineInk) << label->Name();
        EXPECT_GE(m.underlineInk, textWidth - 1)
            << label->Name() << ": underline " << m.underlineInk << " of " << textWidth;
    }
    // Away from the pointer the other tab is plain again: no underline row.
    gui::MovePointer(x + 300, y + 300);
    ASSERT_TRUE(gui::PumpUntil([&] { return form->Label2->Font().Color() == TabNormalColor; }));
    ASSERT_TRUE(Redrawn(form->Window()));
    const CaptionInk plain =
        Measure(Shot(form->Label2->TextWidget(), "Label2-plain"), Rgb(TabNormalColor), background);
    EXPECT_GE(plain.atColour * 10, plain.ink * 9) << plain.atColour << " of " << plain.ink;
    EXPECT_LT(plain.underlineInk, form->Label2->TextWidget().get_allocated_width() / 2);
}

TEST_F(DrawingTest, PixelArtIsDrawnByWholePixelsAtEveryScale) {
    const int scale = Scale();
    form->Label2Click(form->Label2);
    ASSERT_TRUE(gui::PumpUntil([&] { return form->m_sc->Widget().get_mapped(); }));
    // The pictures are read off the screen where the shop layout puts them.
    Settled();
    ASSERT_TRUE(Redrawn(form->Window()));
    // The closed pickers.
    for (auto [picker, level] : {std::pair{form->m_sc, 0}, std::pair{form->m_ec, 19}}) {
        const Shot shot(picker->Widget(), picker->Name().c_str());
        EXPECT_EQ(shot.Occurrences(form->ImageList2->Image(level), scale), 1)
            << picker->Name() << " does not show level " << level << " by whole pixels";
    }
    // The open list: each row in view shows its level.
    form->m_sc->SetDroppedDown(true);
    Gtk::TreeView& list = form->m_sc->ListView();
    ASSERT_TRUE(gui::PumpUntil([&] { return form->m_sc->PopupWindow().get_mapped(); }));
    ASSERT_TRUE(Redrawn(form->m_sc->PopupWindow()));
    const Shot whole(list, "open-list"); // kept for a look
    Gtk::TreeModel::Path first, last;
    ASSERT_TRUE(list.get_visible_range(first, last));
    for (int row = first[0]; row < last[0]; ++row) {
        Gdk::Rectangle area;
        list.get_background_area(Gtk::TreeModel::Path(std::to_string(row)), *list.get_column(0),
                                 area);
        int x = 0, y = 0;
        list.convert_bin_window_to_widget_coords(area.get_x(), area.get_y(), x, y);
        const Shot band(list, Gdk::Rectangle(x, y, area.get_width(), area.get_height()),
                        ("row-" + std::to_string(row)).c_str());
        EXPECT_EQ(band.Occurrences(form->ImageList2->Image(row), scale), 1) << "row " << row;
    }
    form->m_sc->SetDroppedDown(false);

    // The caption's icon: the picture of the size that fills the device pixels.
    Gtk::Image* icon = nullptr;
    std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& widget) {
        if (auto image = dynamic_cast<Gtk::Image*>(&widget);
            image && !icon && image->get_visible() && image->is_ancestor(form->Window()))
            icon = image;
        if (auto container = dynamic_cast<Gtk::Container*>(&widget))
            for (Gtk::Widget* child : container->get_children())
                find(*child);
    };
    find(form->Window());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->get_allocated_width(), 16);
    const std::string size = std::to_string(16 * scale);
    auto picture = Gdk::Pixbuf::create_from_resource("/org/sorvane/icons/sorvane-" + size + ".png");
    EXPECT_EQ(Shot(*icon, "caption-icon").Occurrences(picture, 1), 1)
        << "the caption does not show the " << size << "-pixel icon 1:1";
}

} // namespace
