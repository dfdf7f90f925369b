// The main window in this process, with a window manager: the hidden start, the first placement,
// the error box.

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/DisplayEvents.h"
#include "tests/gui/TopPanel.h"
#include "tests/gui/WindowFixture.h"

using namespace sorvane::ui;

namespace {

TEST_F(WindowTest, LiesUnseenAtTheStoredSizeUntilTheStartPageCompletes) {
    site->SetHang(StartPath, true);
    Start();
    ASSERT_EQ(WaitForRequests(StartPath, 1), 1u);
    ASSERT_TRUE(gui::WaitForGeometry(form->Window(), [](const gui::XGeometry& g) {
                    return g.viewable;
                }).viewable);
    // Mapped, with its page asked for: a placement it should not make would come now.
    gui::WindowManagerRoundTrip();
    gui::Pump(300);
    const gui::XGeometry g = gui::ServerGeometry(form->Window());
    EXPECT_EQ(g.width, 521);
    EXPECT_EQ(g.height, 467);
    EXPECT_EQ(form->ClientWidth(), 515);
    EXPECT_EQ(form->ClientHeight(), 435);
    // The window manager put it on the screen to map it; that is no move of the user's.
    EXPECT_EQ(form->Left(), 0);
    EXPECT_EQ(form->Top(), -1000);
    EXPECT_EQ(gui::ServerOpacity(form->Window()), 0.0);
    EXPECT_FALSE(gui::TakesInput(form->Window()));
    // The strip as the window's creation left it.
    EXPECT_EQ(form->m_key->Text(), "");
    EXPECT_EQ(form->m_sc->ItemIndex(), 0);
    EXPECT_EQ(form->m_ec->ItemIndex(), 19);
    EXPECT_FALSE(form->Panel3->Visible());
    EXPECT_EQ(form->Panel2->Align(), alNone);
}

TEST_F(WindowTest, FirstCompletedStartPageSizesAndCentresTheWindow) {
    Start();
    ASSERT_TRUE(WaitPlaced());
    const gui::XGeometry g = Settled();
    EXPECT_EQ(g.width, 989);
    EXPECT_EQ(g.height, 685);
    EXPECT_EQ(g.x, 17); // on a 1024 x 768 screen
    EXPECT_EQ(g.y, 31);
    EXPECT_EQ(gui::ServerOpacity(form->Window()), 1.0);
    EXPECT_TRUE(gui::TakesInput(form->Window()));
    // The product panel, and the start view in it, fill the client area below the tab strip.
    EXPECT_EQ(form->Panel2->Align(), alClient);
    gui::WaitForAllocation(form->m_web->Widget(), 989 - TForm::FrameWidth,
                           685 - TForm::FrameHeight - 17);
    EXPECT_EQ(form->m_web->Widget().get_allocated_width(), 989 - TForm::FrameWidth);
    EXPECT_EQ(form->m_web->Widget().get_allocated_height(), 685 - TForm::FrameHeight - 17);
    EXPECT_EQ(site->CountFor(StartPath), 1u);
}

TEST_F(WindowTest, StaysWhereTheUserMovedItWhenLaterDocumentsComplete) {
    Start();
    ASSERT_TRUE(WaitPlaced());
    // Drag the caption bar 60 pixels right and 40 down.
    const gui::XGeometry before = Settled();
    const auto moved = [&] { return form->Left() == 77 && form->Top() == 71; };
    gui::Drag(before.x + 200, before.y + 12, before.x + 260, before.y + 52, moved);
    ASSERT_TRUE(moved()) << form->Left() << ", " << form->Top();

    // Another page completes in the start view: nothing moves.
    ASSERT_TRUE(
        WaitLoadedAfter(form->m_web, [&] { form->m_web->Navigate(site->Url(0, "/item?id=2")); }));
    ASSERT_EQ(site->CountFor("/item"), 1u);
    // The document has completed; the window manager has handled any move that followed.
    gui::WindowManagerRoundTrip();
    const gui::XGeometry after = gui::ServerGeometry(form->Window());
    EXPECT_EQ(after.x, 77);
    EXPECT_EQ(after.y, 71);
    EXPECT_EQ(after.width, 989);
}

TEST_F(WindowTest, AnUnreachableStartServerStillPlacesTheWindowOverOurFailurePage) {
    // A port that was just free and has nothing listening on it. (The engine refuses some ports,
    // port 1 among them, without trying; that would test the refusal instead.)
    const std::string closed = sorvane::site::DemoSite({"127.0.0.3"}).HostPort(0);
    Start({closed, site->HostPort(1)});
    EXPECT_TRUE(WaitPlaced());
    // Our own page follows the failed load that placed the window.
    EXPECT_TRUE(gui::PumpUntil([&] {
        return gui::EvaluateScript(form->m_web->View(),
                                   "document.body ? document.body.innerText : ''")
                   .find("无法打开此页面。") != std::string::npos;
    }));
}

TEST_F(WindowTest, AnErrorInAHandlerShowsTheBoxAndTheLoopGoesOn) {
    Start();
    ASSERT_TRUE(WaitPlaced());
    std::string title, text;
    bool iconShown = false;
    // While the box runs its own loop, read it and press OK.
    auto responder = gui::AnswerMessageBoxes([&](Gtk::MessageDialog& box) {
        title = box.get_title();
        text = box.property_text().get_value();
        auto image = dynamic_cast<Gtk::Image*>(box.get_image());
        iconShown = image && image->get_icon_name() == "dialog-error";
    });
    Glib::signal_idle().connect_once([] { throw std::runtime_error("The search went wrong"); });
    const bool answered = gui::PumpUntil([&] { return !title.empty(); });
    responder.disconnect();
    ASSERT_TRUE(answered);
    // The box has been answered; the main loop still runs what comes after it.
    bool ranAfter = false;
    Glib::signal_idle().connect_once([&] { ranAfter = true; });
    EXPECT_TRUE(gui::PumpUntil([&] { return ranAfter; }));
    EXPECT_EQ(title, SORVANE_TITLE);
    EXPECT_EQ(text, "The search went wrong.");
    EXPECT_TRUE(iconShown);
    // The window still works: a tab click still switches the mode.
    form->Label2Click(form->Label2);
    EXPECT_TRUE(form->Panel3->Visible());
}

// The pointer presses that reach this process's windows, at root coordinates: the handler of
// the display's events sees every event first. It hands them on as the program's own does.
class Presses {
public:
    Presses() { gdk_event_handler_set(&Record, this, nullptr); }
    ~Presses() { sorvane::platform::TDisplayEvents::Install(); }
    // Clicks at a root point and says whether the press came here.
    bool ClickReaches(int x, int y) {
        m_presses.clear();
        gui::ClickAt(x, y);
        return std::find(m_presses.begin(), m_presses.end(), std::pair{x, y}) != m_presses.end();
    }

private:
    static void Record(GdkEvent* event, gpointer self) {
        if (event->type == GDK_BUTTON_PRESS)
            static_cast<Presses*>(self)->m_presses.emplace_back(int(event->button.x_root),
                                                                int(event->button.y_root));
        sorvane::platform::TDisplayEvents::Dispatch(event);
    }
    std::vector<std::pair<int, int>> m_presses;
};

// The caption bar's button with the name.
Gtk::Button* CaptionButton(Gtk::Widget& widget, const std::string& name) {
    if (auto button = dynamic_cast<Gtk::Button*>(&widget);
        button && button->get_tooltip_text() == name)
        return button;
    if (auto container = dynamic_cast<Gtk::Container*>(&widget))
        for (Gtk::Widget* child : container->get_children())
            if (Gtk::Button* found = CaptionButton(*child, name))
                return found;
    return nullptr;
}

bool Iconified(Gtk::Window& window) {
    return window.get_window() &&
           (window.get_window()->get_state() & Gdk::WINDOW_STATE_ICONIFIED) != 0;
}

// What a user can reach of the placed window with the pointer, under each window manager.
class ReachTest : public WindowTest {
protected:
    void SetUp() override {
        // A plain page: a click in it follows no link.
        site->SetPage(StartPath, "text/html; charset=utf-8",
                      "<!DOCTYPE html><html><body style='margin:0'></body></html>");
        Start();
        ASSERT_TRUE(WaitPlacedAndLoaded());
        // Once the window manager has focused the placed window: openbox may take a click made
        // before then for itself.
        gui::PumpUntil([&] { return form->Window().has_toplevel_focus(); }, 3000);
        gui::WindowManagerRoundTrip();
    }
    // The start view's four corners, two pixels inside it, at the window's far edges.
    void ExpectViewCornersReached(const char* when) {
        int x = 0, y = 0;
        gui::RootOrigin(form->m_web->Widget(), x, y);
        const int right = x + form->m_web->Widget().get_allocated_width() - 3;
        const int bottom = y + form->m_web->Widget().get_allocated_height() - 3;
        Presses presses;
        for (auto [cx, cy] :
             {std::pair{x + 2, y + 2}, {right, y + 2}, {x + 2, bottom}, {right, bottom}})
            EXPECT_TRUE(presses.ClickReaches(cx, cy))
                << when << ": a click at " << cx << ", " << cy << " passes through the window";
    }
};

TEST_F(ReachTest, TheFarCornersAndTheCaptionButtonsTakeThePointerAfterThePlacement) {
    ExpectViewCornersReached("placed");
    // Through a switch to the smaller shop search and back.
    form->Label2Click(form->Label2);
    ASSERT_EQ(Settled().width, ShopModeWidth);
    form->Label1Click(form->Label1);
    ASSERT_EQ(Settled().width, ProductModeWidth);
    ExpectViewCornersReached("back in product search");

    Gtk::Button* minimise = CaptionButton(form->Window(), "最小化");
    Gtk::Button* close = CaptionButton(form->Window(), "关闭");
    ASSERT_TRUE(minimise && close);
    gui::ClickWidget(*minimise);
    EXPECT_TRUE(gui::PumpUntil([&] { return Iconified(form->Window()); })) << "not minimised";
    form->Window().present();
    ASSERT_TRUE(gui::PumpUntil([&] {
        return !Iconified(form->Window()) && gui::ServerGeometry(form->Window()).viewable;
    }));
    gui::WaitForLayout(form->Window());
    gui::ClickWidget(*close);
    EXPECT_TRUE(gui::PumpUntil([&] { return !form->Window().get_visible(); })) << "not closed";
}

// On a screen too small for the centred window (run on a 1024 x 600 or an 800 x 600 screen), with
// no panel and with one along the top: the caption, its buttons and the tabs stay on the screen,
// below the panel, where the pointer reaches them.
struct SmallScreenCase {
    int screenWidth, screenHeight, panel;
    int left, top;
};

void PrintTo(const SmallScreenCase& c, std::ostream* out) {
    *out << c.screenWidth << " x " << c.screenHeight << ", panel " << c.panel;
}

class SmallScreenTest : public WindowTest, public testing::WithParamInterface<SmallScreenCase> {};

TEST_P(SmallScreenTest, PutsTheCaptionAndTheTabsOnTheWorkArea) {
    const SmallScreenCase c = GetParam();
    auto screen = Gdk::Screen::get_default();
    if (screen->get_width() != c.screenWidth || screen->get_height() != c.screenHeight)
        GTEST_SKIP() << "for a " << c.screenWidth << " x " << c.screenHeight << " screen";
    std::optional<gui::TopPanel> panel;
    if (c.panel) {
        panel.emplace(c.panel);
        ASSERT_TRUE(gui::PumpUntil([&] {
            return Screen->PrimaryMonitor().WorkareaRect.Top == c.panel;
        })) << "the window manager keeps no room for the panel";
    }
    Start();
    // Shown at the placed size, wherever the window manager lets it be, with the start page.
    ASSERT_TRUE(gui::PumpUntil([&] {
        return gui::ServerGeometry(form->Window()).width == ProductModeWidth &&
               gui::TakesInput(form->Window());
    }));
    ASSERT_TRUE(WaitLoaded(form->m_web));
    gui::WindowManagerRoundTrip();
    const gui::XGeometry g = Settled();
    EXPECT_EQ(g.x, c.left);
    EXPECT_EQ(g.y, c.top);
    EXPECT_EQ(form->Left(), c.left);
    EXPECT_EQ(form->Top(), c.top);

    // Within reach: the shop tab, and the close button. Clicked once the window manager has
    // given the placed window the focus, as it does: openbox may take a click made before then
    // for itself. xfwm4 leaves the focus where it is when the test's own panel window, of the
    // same client, came last; the click is then what focuses the window.
    gui::PumpUntil([&] { return form->Window().has_toplevel_focus(); }, c.panel ? 3000 : 20000);
    gui::WindowManagerRoundTrip();
    gui::ClickWidget(form->Label2->Widget());
    EXPECT_TRUE(gui::PumpUntil([&] { return form->Panel3->Visible(); }))
        << "the tab is out of reach";
    Settled();
    Gtk::Button* close = CaptionButton(form->Window(), "关闭");
    ASSERT_TRUE(close);
    gui::ClickWidget(*close);
    EXPECT_TRUE(gui::PumpUntil([&] { return !form->Window().get_visible(); })) << "not closed";
}

INSTANTIATE_TEST_SUITE_P(Screens, SmallScreenTest,
                         testing::Values(SmallScreenCase{1024, 600, 0, 17, 0},
                                         SmallScreenCase{1024, 600, 30, 17, 30},
                                         SmallScreenCase{800, 600, 0, 0, 0},
                                         SmallScreenCase{800, 600, 30, 0, 30}),
                         [](const testing::TestParamInfo<SmallScreenCase>& info) {
                             const SmallScreenCase& c = info.param;
                             return std::to_string(c.screenWidth) + "x" +
                                    std::to_string(c.screenHeight) + (c.panel ? "_panel" : "");
                         });

} // namespace

namespace {

// Without a window manager nothing keeps the window on the screen, so a user's move above its
// top edge can be played with a plain X move.
class UnmanagedWindowTest : public WindowTest {};

TEST_F(UnmanagedWindowTest, ADocumentCompletingWhileTheWindowIsAboveTheScreenPlacesItAgain) {
    Start();
    ASSERT_TRUE(WaitPlaced());
    form->Label2Click(form->Label2); // shop search: 521 x 467
    ASSERT_TRUE(WaitForRequests(ShopPath, 1) == 1);
    ASSERT_EQ(Settled().width, 521);

    form->Window().get_window()->move(40, -30); // as the user drags it
    ASSERT_TRUE(gui::PumpUntil([&] { return form->Top() == -30; })) << form->Top();

    // The start view is hidden but still loads; its completed document places the window again.
    form->m_web->Navigate(site->Url(0, "/item?id=3"));
    ASSERT_TRUE(WaitPlaced());
    const gui::XGeometry g = Settled();
    EXPECT_EQ(g.x, 17);
    EXPECT_EQ(g.y, 31);
    EXPECT_EQ(g.width, 989);
    EXPECT_EQ(g.height, 685);
    // Still shop search: its panel fills the larger client area, the results view keeps its size.
    EXPECT_TRUE(form->Panel3->Visible());
    gui::WaitForAllocation(form->Panel3->Widget(), 989 - TForm::FrameWidth,
                           685 - TForm::FrameHeight - 17);
    EXPECT_EQ(form->Panel3->Widget().get_allocated_width(), 989 - TForm::FrameWidth);
    EXPECT_EQ(form->Panel3->Widget().get_allocated_height(), 685 - TForm::FrameHeight - 17);
    EXPECT_EQ(form->m_web2->Widget().get_allocated_width(), 511);
    EXPECT_EQ(form->m_web2->Widget().get_allocated_height(), 387);
}

} // namespace
