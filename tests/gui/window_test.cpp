// The main window in this process, with a window manager: the hidden start, the first placement,
// the error box.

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
