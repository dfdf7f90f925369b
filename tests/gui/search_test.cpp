// The shop search and the mode switch on the real window, with real pointer and key input where
// the user's input is the point.

#include "tests/gui/KeyChord.h"
#include "tests/gui/WindowFixture.h"

using namespace sorvane::ui;

namespace {

// GTK's own input method, before GTK starts: its hex entry (Ctrl+Shift+U and the digits) composes
// in the box as every input method does, with the text shown before it is committed.
const bool OwnInputMethod = g_setenv("GTK_IM_MODULE", "gtk-im-context-simple", TRUE);

class SearchTest : public FocusedWindowTest {
protected:
    // Waits for the nth shop-search request and returns its query as received.
    std::string NthQuery(size_t n) {
        WaitForRequests(ShopPath, n);
        const auto requests = site->RequestsFor(ShopPath);
        return requests.size() >= n ? requests[n - 1].query : "<no request>";
    }
    gui::XGeometry Outer() { return Settled(); }
    // The middle of a tab label on the screen.
    std::pair<int, int> Centre(TLabel* label) {
        int x = 0, y = 0;
        gui::RootOrigin(label->Widget(), x, y);
        return {x + label->Widget().get_allocated_width() / 2,
                y + label->Widget().get_allocated_height() / 2};
    }
    // Pointer moves and clicks return once the window has handled them.
    void PointAt(TLabel* label) {
        auto [x, y] = Centre(label);
        gui::MovePointer(x, y);
    }
    void PointAway() {
        const gui::XGeometry g = Outer();
        gui::MovePointer(g.x + g.width - 40, g.y + g.height - 40);
    }
    void ClickLabel(TLabel* label) {
        auto [x, y] = Centre(label);
        gui::ClickAt(x, y);
    }
    static bool Highlighted(TLabel* label) {
        return label->Font().Color() == TabHighlightColor &&
               label->Font().Style() == TFontStyles{fsUnderline};
    }
    static bool Normal(TLabel* label) {
        return label->Font().Color() == TabNormalColor && label->Font().Style().Empty();
    }
};

TEST_F(SearchTest, FirstSwitchSearchesOnceWithTheDefaultRangeBeforeThePanelShows) {
    // When the panel comes on screen the results browser already has its address.
    std::string uriWhenShown;
    form->Panel3->Widget().signal_show().connect([&] {
        if (WebKitWebView* view = form->m_web2->View())
            if (const gchar* uri = webkit_web_view_get_uri(view))
                uriWhenShown = uri;
    });
    const gui::XGeometry before = Outer();
    ClickLabel(form->Label2);
    EXPECT_EQ(NthQuery(1), "cid=0&&sc=1heart&ec=5goldencrown");
    EXPECT_EQ(site->RequestsFor(ShopPath)[0].host, site->HostPort(1));
    EXPECT_EQ(uriWhenShown,
              site->Url(1, std::string(ShopPath) + "?cid=0&&sc=1heart&ec=5goldencrown"));
    EXPECT_TRUE(form->ShopLoaded());
    EXPECT_TRUE(form->Panel3->Visible());
    EXPECT_FALSE(form->Panel2->Visible());
    const gui::XGeometry after = Outer();
    EXPECT_EQ(after.width, 521);
    EXPECT_EQ(after.height, 467);
    EXPECT_EQ(after.x, before.x); // it shrinks toward its top-left corner
    EXPECT_EQ(after.y, before.y);
    // The results browser keeps its place and size in the larger panel.
    gui::WaitForAllocation(form->m_web2->Widget(), 511, 387);
    EXPECT_EQ(form->m_web2->Widget().get_allocated_width(), 511);
    EXPECT_EQ(form->m_web2->Widget().get_allocated_height(), 387);

    // Later switches to shop search, from either mode, make no request: once the clicks are
    // handled, a search they started would arrive within a moment.
    ClickLabel(form->Label2);
    ClickLabel(form->Label1);
    ClickLabel(form->Label2);
    ASSERT_TRUE(form->Panel3->Visible());
    gui::Pump(500);
    EXPECT_EQ(site->CountFor(ShopPath), 1u);
}

TEST_F(SearchTest, ProductSearchComesBackAtItsSizeWithTheStartPageAsItWasLeft) {
    ASSERT_EQ(gui::EvaluateScript(form->m_web->View(),
                                  "document.getElementById('note').value = 'kept'; 'ok'"),
              "ok");
    Shop();
    ClickLabel(form->Label1);
    const gui::XGeometry g = Outer();
    EXPECT_EQ(g.width, 989);
    EXPECT_EQ(g.height, 685);
    EXPECT_EQ(g.x, 17);
    EXPECT_EQ(g.y, 31);
    EXPECT_TRUE(form->Panel2->Visible());
    EXPECT_FALSE(form->Panel3->Visible());
    EXPECT_EQ(site->CountFor(StartPath), 1u) << "the start page was loaded again";
    EXPECT_EQ(gui::EvaluateScript(form->m_web->View(), "document.getElementById('note').value"),
              "kept");
    // The selected tab clicked again: the same steps, no request, the mode's size once more.
    ClickLabel(form->Label1);
    EXPECT_EQ(Outer().width, 989);
    EXPECT_EQ(site->CountFor(ShopPath), 1u);
}

TEST_F(SearchTest, TabsHighlightUnderThePointerAndMarkTheSelectedMode) {
    PointAway();
    EXPECT_TRUE(Highlighted(form->Label1));
    EXPECT_TRUE(Normal(form->Label2));
    // The selected tab keeps its look when the pointer leaves; the other one does not.
    PointAt(form->Label1);
    PointAway();
    EXPECT_TRUE(Highlighted(form->Label1));
    PointAt(form->Label2);
    EXPECT_TRUE(Highlighted(form->Label2));
    PointAway();
    EXPECT_TRUE(Normal(form->Label2));

    // After a click the clicked tab stays highlighted, the other turns normal at once.
    ClickLabel(form->Label2);
    EXPECT_EQ(form->Label1->HelpContext(), 0);
    EXPECT_EQ(form->Label2->HelpContext(), 1);
    EXPECT_TRUE(Normal(form->Label1));
    EXPECT_TRUE(Highlighted(form->Label2));
    PointAway();
    EXPECT_TRUE(Highlighted(form->Label2));
    EXPECT_TRUE(Normal(form->Label1));

    ClickLabel(form->Label1);
    EXPECT_EQ(form->Label1->HelpContext(), 1);
    EXPECT_EQ(form->Label2->HelpContext(), 0);
    EXPECT_TRUE(Normal(form->Label2));
    PointAway();
    EXPECT_TRUE(Highlighted(form->Label1));

    // The shared pointer handlers take only labels.
    EXPECT_THROW(form->Label1MouseEnter(form->Button1), EInvalidCast);
    EXPECT_THROW(form->Label1MouseLeave(nullptr), EInvalidCast);
}

TEST_F(SearchTest, SearchPutsAReversedRangeInOrderAndSendsTheKeywordAsTyped) {
    Shop();
    const struct {
        const char* keyword;
        int lower, upper;
        int shownLower, shownUpper;
        const char* query;
    } cases[] = {
        {"", 19, 0, 0, 19, "cid=0&&sc=1heart&ec=5goldencrown"},
        {"abc", 7, 11, 7, 11, "k=abc&&sc=3diamond&ec=2crown"},
        {"", 11, 11, 11, 11, "cid=0&&sc=2crown&ec=2crown"},
        {"a&b c", 12, 3, 3, 12, "k=a%26b%20c&&sc=4heart&ec=3crown"},
    };
    size_t n = 1;
    for (const auto& c : cases) {
        form->m_key->SetText(c.keyword);
        form->m_sc->SetItemIndex(c.lower);
        form->m_ec->SetItemIndex(c.upper);
        form->Button1Click(nullptr); // a null sender searches like a click
        EXPECT_EQ(NthQuery(++n), c.query);
        EXPECT_EQ(form->m_sc->ItemIndex(), c.shownLower);
        EXPECT_EQ(form->m_ec->ItemIndex(), c.shownUpper);
    }
    // Two clicks with nothing changed between them make two identical requests. The second
    // waits for the first request: a navigation that has not left yet is replaced by the next.
    gui::ClickWidget(form->Button1->Widget());
    EXPECT_EQ(NthQuery(n + 1), "k=a%26b%20c&&sc=4heart&ec=3crown");
    gui::ClickWidget(form->Button1->Widget());
    EXPECT_EQ(NthQuery(n + 2), NthQuery(n + 1));
}

TEST_F(SearchTest, TypedChineseKeywordArrivesAsItsUtf8AndEnterStartsNothing) {
    Shop();
    gui::ClickWidget(form->m_key->Widget());
    ASSERT_TRUE(gui::PumpUntil([&] { return form->m_key->Entry().has_focus(); }));
    gui::TypeText("手机 50%");
    EXPECT_EQ(form->m_key->Text(), "手机 50%");
    // Once the box has handled Enter, a search it started would arrive within a moment.
    gui::PressKey(GDK_KEY_Return);
    gui::Pump(500);
    EXPECT_EQ(site->CountFor(ShopPath), 1u) << "Enter in the keyword box searched";
    ASSERT_TRUE(WaitLoadedAfter(form->m_web2, [&] { gui::ClickWidget(form->Button1->Widget()); }));
    EXPECT_EQ(NthQuery(2), "k=%E6%89%8B%E6%9C%BA%2050%25&&sc=1heart&ec=5goldencrown");
    // The results page names exactly what was typed.
    EXPECT_EQ(gui::EvaluateScript(form->m_web2->View(),
                                  "document.querySelector('#param-0 .value').textContent"),
              "手机 50%");
}

TEST_F(SearchTest, APastedLineEndIsNotSentAndABreakOrTabInsideGoesAsABlank) {
    Shop();
    const struct {
        const char* pasted;
        const char* box;
        const char* query;
    } cases[] = {
        {"手机\n", "手机", "k=%E6%89%8B%E6%9C%BA&&sc=1heart&ec=5goldencrown"},
        {"\r\n手机\r\n壳\t套\r\n", "手机 壳 套",
         "k=%E6%89%8B%E6%9C%BA%20%E5%A3%B3%20%E5%A5%97&&sc=1heart&ec=5goldencrown"},
    };
    size_t n = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.pasted));
        form->m_key->SetText("");
        Gtk::Clipboard::get()->set_text(c.pasted);
        gui::ClickWidget(form->m_key->Widget());
        ASSERT_TRUE(gui::PumpUntil([&] { return form->m_key->Entry().has_focus(); }));
        gui::PressKey(GDK_KEY_v, GDK_KEY_Control_L);
        EXPECT_TRUE(gui::PumpUntil([&] { return form->m_key->Text() == c.box; }))
            << form->m_key->Text();
        gui::ClickWidget(form->Button1->Widget());
        EXPECT_EQ(NthQuery(++n), c.query);
    }
}

TEST_F(SearchTest, ACompositionIsKeptWhenTheSearchButtonIsClickedOrTheModeSwitches) {
    ASSERT_TRUE(OwnInputMethod);
    Shop();
    const auto shown = [&] {
        return std::string(pango_layout_get_text(form->m_key->Entry().get_layout()->gobj()));
    };
    const auto click = [&] { gui::ClickWidget(form->Button1->Widget()); };
    const struct {
        const char* how;
        std::function<void()> search;
    } ways[] = {
        {"a click on the search button", click},
        {"Ctrl+Tab away and back, then a click",
         [&] {
             gui::PressChord({GDK_KEY_Control_L}, GDK_KEY_Tab);
             ASSERT_TRUE(gui::PumpUntil([&] { return form->Panel2->Visible(); }));
             // The box keeps what it showed while hidden.
             EXPECT_EQ(form->m_key->Text(), "手机 u6536");
             gui::PressChord({GDK_KEY_Control_L}, GDK_KEY_Tab);
             ASSERT_TRUE(gui::PumpUntil([&] { return form->Panel3->Visible(); }));
             click();
         }},
        // The focus stays in the box.
        {"a screen reader's press of the button",
         [&] {
             AtkObject* button = gtk_widget_get_accessible(form->Button1->Widget().gobj());
             ASSERT_TRUE(atk_action_do_action(ATK_ACTION(button), 0));
         }},
    };
    size_t n = 1;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        form->m_key->SetText("手机 ");
        gui::ClickWidget(form->m_key->Widget());
        ASSERT_TRUE(gui::PumpUntil([&] { return form->m_key->Entry().has_focus(); }));
        gui::PressKey(GDK_KEY_End);
        gui::PressChord({GDK_KEY_Control_L, GDK_KEY_Shift_L}, GDK_KEY_u);
        gui::TypeText("6536");
        // Shown in the box, not yet its text.
        ASSERT_TRUE(gui::PumpUntil([&] { return shown() == "手机 u6536"; })) << shown();
        EXPECT_EQ(form->m_key->Text(), "手机 ");

        way.search();
        EXPECT_EQ(NthQuery(++n), "k=%E6%89%8B%E6%9C%BA%20u6536&&sc=1heart&ec=5goldencrown");
        // Committed once: the box shows its text and nothing more.
        EXPECT_EQ(form->m_key->Text(), "手机 u6536");
        EXPECT_EQ(shown(), "手机 u6536");
    }
}

TEST_F(SearchTest, TabMovesThroughTheStripInItsOrder) {
    Shop();
    gui::ClickWidget(form->m_key->Widget());
    ASSERT_TRUE(gui::PumpUntil([&] { return form->m_key->Entry().has_focus(); }));
    const auto focused = [&](Gtk::Widget& w) {
        Gtk::Widget* focus = form->Window().get_focus();
        return focus && (focus == &w || focus->is_ancestor(w));
    };
    Gtk::Widget* order[] = {&form->m_sc->Widget(), &form->m_ec->Widget(), &form->Button1->Widget(),
                            &form->m_web2->Widget()};
    for (Gtk::Widget* next : order) {
        gui::PressKey(GDK_KEY_Tab);
        EXPECT_TRUE(gui::PumpUntil([&] { return focused(*next); }))
            << "focus is on "
            << (form->Window().get_focus() ? form->Window().get_focus()->get_name() : "nothing");
    }
}

TEST_F(SearchTest, AFailedFirstSearchLeavesProductSearchAndDoesNotSearchAgain) {
    // A search host that makes no valid address: the first search fails with an error.
    form.reset();
    Start({site->HostPort(0), "bad host"});
    ASSERT_TRUE(WaitPlaced());
    std::string boxText;
    // While the box runs its own loop, read it and press OK.
    auto responder = gui::AnswerMessageBoxes(
        [&](Gtk::MessageDialog& box) { boxText = box.property_text().get_value(); });
    ASSERT_TRUE(gui::Focus(form->Window()));
    ClickLabel(form->Label2);
    const bool boxShown = gui::PumpUntil([&] { return !boxText.empty(); });
    responder.disconnect();
    ASSERT_TRUE(boxShown);
    EXPECT_NE(boxText.find("Invalid URL"), std::string::npos) << boxText;
    EXPECT_TRUE(form->ShopLoaded());
    EXPECT_TRUE(form->Panel2->Visible());
    EXPECT_FALSE(form->Panel3->Visible());
    EXPECT_EQ(form->Label1->HelpContext(), 1);
    // The next click switches without searching.
    ClickLabel(form->Label2);
    EXPECT_TRUE(form->Panel3->Visible());
    EXPECT_EQ(form->m_web2->View(), nullptr);
}

} // namespace
