// Keyboard and screen-reader access on the real window: what assistive technologies read of the
// controls (their ATK objects, in this process), and the keyboard with real input under a window
// manager: the mode-switching shortcuts from inside both views, the Tab chains around the pages,
// and where the keys go right after a switch.

#include <initializer_list>
#include <string>
#include <vector>

#include <atk/atk.h>
#include <gdk/gdkkeysyms.h>

#include "search/CreditLevels.h"
#include "tests/gui/KeyChord.h"
#include "tests/gui/WindowFixture.h"

using namespace sorvane::ui;

namespace {

constexpr const char* Html = "text/html; charset=utf-8";

// Result and start pages: one with links and a text field, one with nothing to focus.
constexpr const char* PageWithLinks =
    "<!DOCTYPE html><html><body><p><a id=a href='#a'>first</a></p><p><input id=b></p>"
    "<p><a id=c href='#c'>last</a></p></body></html>";
constexpr const char* PageWithoutLinks =
    "<!DOCTYPE html><html><body><p>Nothing here takes the focus.</p></body></html>";

AtkObject* Atk(Gtk::Widget& widget) {
    return gtk_widget_get_accessible(widget.gobj());
}
AtkObject* Atk(TControl* control) {
    return Atk(control->Widget());
}
bool HasState(AtkObject* object, AtkStateType state) {
    AtkStateSet* states = atk_object_ref_state_set(object);
    const bool has = atk_state_set_contains_state(states, state);
    g_object_unref(states);
    return has;
}
std::vector<AtkObject*> Related(AtkObject* object, AtkRelationType type) {
    std::vector<AtkObject*> targets;
    AtkRelationSet* relations = atk_object_ref_relation_set(object);
    if (AtkRelation* relation = atk_relation_set_get_relation_by_type(relations, type)) {
        GPtrArray* array = atk_relation_get_target(relation);
        for (guint i = 0; i < array->len; ++i)
            targets.push_back(ATK_OBJECT(g_ptr_array_index(array, i)));
    }
    g_object_unref(relations);
    return targets;
}
std::string Name(AtkObject* object) {
    const gchar* name = atk_object_get_name(object);
    return name ? name : "";
}
std::string Description(AtkObject* object) {
    const gchar* description = atk_object_get_description(object);
    return description ? description : "";
}

class AccessTest : public WindowTest {
protected:
    void StartWith(const char* startPage, const char* resultPage) {
        if (startPage)
            site->SetPage(StartPath, Html, startPage);
        if (resultPage)
            site->SetPage(ShopPath, Html, resultPage);
        Start();
        ASSERT_TRUE(WaitPlacedAndLoaded());
        gui::Focus(form->Window());
    }
    bool OuterWidth(int width) {
        return gui::PumpUntil([&] { return gui::ServerGeometry(form->Window()).width == width; },
                              5000);
    }
    bool InShop() const { return form->Panel3->Visible() && !form->Panel2->Visible(); }
    bool InProduct() const { return form->Panel2->Visible() && !form->Panel3->Visible(); }
    // Waits for the first search and its page.
    void WaitShopLoaded() {
        ASSERT_EQ(WaitForRequests(ShopPath, 1), 1u);
        ASSERT_TRUE(WaitLoaded(form->m_web2));
    }

    bool Focused(Gtk::Widget& widget) {
        Gtk::Widget* focus = form->Window().get_focus();
        return focus && (focus == &widget || focus->is_ancestor(widget));
    }
    // Where the keys go: a control of the strip, or a view and the id of the page's focused
    // element ("" for the page as a whole).
    std::string FocusName() {
        const std::pair<TControl*, const char*> controls[] = {{form->m_key, "m_key"},
                                                              {form->m_sc, "m_sc"},
                                                              {form->m_ec, "m_ec"},
                                                              {form->Button1, "Button1"}};
        for (auto [control, name] : controls)
            if (Focused(control->Widget()))
                return name;
        for (TWebBrowser* browser : {static_cast<TWebBrowser*>(form->m_web), form->m_web2})
            if (browser->View() && Focused(browser->Widget()))
                return std::string(browser == form->m_web ? "m_web:" : "m_web2:") +
                       gui::EvaluateScript(browser->View(),
                                           "document.activeElement === document.body ? '' : "
                                           "document.activeElement.id");
        return "nothing";
    }
    bool WaitFocus(const std::string& name) {
        return gui::PumpUntil([&] { return FocusName() == name; }, 5000);
    }
    // Presses the key and checks each stop that follows, in order.
    void ExpectStops(unsigned keysym, unsigned modifier, const std::vector<std::string>& stops) {
        for (size_t i = 0; i < stops.size(); ++i) {
            gui::PressKey(keysym, modifier);
            EXPECT_TRUE(WaitFocus(stops[i])) << "press " << i + 1 << ": expected " << stops[i]
                                             << ", focus is on " << FocusName();
        }
    }
    // Clicks into the middle of a text field of the page (the page's own focus goes there).
    void ClickInto(TWebBrowser* browser, const char* id) {
        int x = 0, y = 0;
        gui::RootOrigin(browser->Widget(), x, y);
        const std::string box = gui::EvaluateScript(
            browser->View(), std::string("(function(){var r=document.getElementById('") + id +
                                 "').getBoundingClientRect();return Math.round(r.left+r.width/2)"
                                 "+' '+Math.round(r.top+r.height/2);})()");
        int ex = 0, ey = 0;
        ASSERT_EQ(std::sscanf(box.c_str(), "%d %d", &ex, &ey), 2) << box;
        gui::ClickAt(x + ex, y + ey);
        ASSERT_TRUE(WaitFocus(std::string(browser == form->m_web ? "m_web:" : "m_web2:") + id));
    }
};

// ---------------------------------------------------------------------------------------------
// What assistive technologies read

TEST_F(AccessTest, TheTabsAreAPageTabListWhoseActionSwitchesTheMode) {
    StartWith(nullptr, nullptr);
    EXPECT_EQ(atk_object_get_role(Atk(form->Panel1)), ATK_ROLE_PAGE_TAB_LIST);
    const std::pair<TLabel*, const char*> tabs[] = {{form->Label1, "商品搜索"},
                                                    {form->Label2, "店铺搜索"}};
    for (auto [label, caption] : tabs) {
        AtkObject* tab = Atk(label);
        EXPECT_EQ(atk_object_get_role(tab), ATK_ROLE_PAGE_TAB) << caption;
        EXPECT_EQ(Name(tab), caption);
        EXPECT_EQ(atk_object_get_parent(tab), Atk(form->Panel1)) << caption;
        // Out of the Tab chain: a label takes no focus.
        EXPECT_FALSE(HasState(tab, ATK_STATE_FOCUSABLE)) << caption;
        ASSERT_TRUE(ATK_IS_ACTION(tab)) << caption;
        ASSERT_EQ(atk_action_get_n_actions(ATK_ACTION(tab)), 1) << caption;
        EXPECT_STREQ(atk_action_get_name(ATK_ACTION(tab), 0), "click") << caption;
    }
    EXPECT_TRUE(HasState(Atk(form->Label1), ATK_STATE_SELECTED));
    EXPECT_FALSE(HasState(Atk(form->Label2), ATK_STATE_SELECTED));

    // The screen reader hears the change of tab.
    std::vector<std::pair<AtkObject*, bool>> changes;
    auto record = +[](AtkObject* object, const gchar* state, gboolean set, gpointer data) {
        if (g_str_equal(state, "selected"))
            static_cast<decltype(changes)*>(data)->push_back({object, set != 0});
    };
    for (TLabel* label : {form->Label1, form->Label2})
        g_signal_connect(Atk(label), "state-change", G_CALLBACK(record), &changes);

    // Activating the shop tab does what a click does, the first search included.
    ASSERT_TRUE(atk_action_do_action(ATK_ACTION(Atk(form->Label2)), 0));
    ASSERT_TRUE(gui::PumpUntil([&] { return InShop(); }, 5000));
    WaitShopLoaded();
    EXPECT_TRUE(OuterWidth(ShopModeWidth));
    EXPECT_TRUE(HasState(Atk(form->Label2), ATK_STATE_SELECTED));
    EXPECT_FALSE(HasState(Atk(form->Label1), ATK_STATE_SELECTED));
    const decltype(changes) expected = {{Atk(form->Label1), false}, {Atk(form->Label2), true}};
    EXPECT_EQ(changes, expected);
    // The selected tab looks selected, as after a click.
    EXPECT_EQ(form->Label2->Font().Color(), TabHighlightColor);
    EXPECT_EQ(form->Label1->Font().Color(), TabNormalColor);

    ASSERT_TRUE(atk_action_do_action(ATK_ACTION(Atk(form->Label1)), 0));
    ASSERT_TRUE(gui::PumpUntil([&] { return InProduct(); }, 5000));
    EXPECT_TRUE(HasState(Atk(form->Label1), ATK_STATE_SELECTED));
    EXPECT_FALSE(HasState(Atk(form->Label2), ATK_STATE_SELECTED));
    EXPECT_EQ(form->Label1->Font().Color(), TabHighlightColor);
    EXPECT_EQ(form->Label2->Font().Color(), TabNormalColor);
    EXPECT_EQ(site->CountFor(ShopPath), 1u);
}

TEST_F(AccessTest, TheStripsControlsAndTheCaptionButtonsAreNamed) {
    StartWith(nullptr, nullptr);
    // The keyword box and its caption point at each other.
    AtkObject* key = Atk(form->m_key);
    AtkObject* caption = Atk(form->bsSkinStdLabel1);
    EXPECT_EQ(Name(caption), "关键字：");
    EXPECT_EQ(Related(key, ATK_RELATION_LABELLED_BY), std::vector<AtkObject*>{caption});
    EXPECT_EQ(Related(caption, ATK_RELATION_LABEL_FOR), std::vector<AtkObject*>{key});

    // The pickers: the end of the range and the level shown, as the selection changes.
    AtkObject* lower = Atk(form->m_sc);
    AtkObject* upper = Atk(form->m_ec);
    EXPECT_EQ(atk_object_get_role(lower), ATK_ROLE_COMBO_BOX);
    EXPECT_EQ(Name(lower), "信用范围下限：一心");
    EXPECT_EQ(Description(lower), "一心");
    EXPECT_EQ(Name(upper), "信用范围上限：五金冠");
    form->m_sc->SetItemIndex(7);
    EXPECT_EQ(Name(lower), "信用范围下限：三钻");
    EXPECT_EQ(Description(lower), "三钻");

    // Every row of the open list carries its level's name.
    Gtk::TreeView& list = form->m_sc->ListView();
    auto model = list.get_model();
    ASSERT_EQ(model->children().size(), sorvane::CreditLevelCount);
    AtkObject* table = Atk(list);
    for (int row = 0; row < static_cast<int>(sorvane::CreditLevelCount); ++row) {
        AtkObject* cell = atk_table_ref_at(ATK_TABLE(table), row, 0);
        ASSERT_NE(cell, nullptr) << row;
        std::string names = Name(cell);
        for (int i = 0; i < atk_object_get_n_accessible_children(cell); ++i) {
            AtkObject* part = atk_object_ref_accessible_child(cell, i);
            names += '|';
            names += Name(part);
            g_object_unref(part);
        }
        g_object_unref(cell);
        EXPECT_NE(names.find(std::string(sorvane::CreditLevelName(row))), std::string::npos)
            << "row " << row << " reads " << names;
    }

    // The caption bar's buttons, in the program's language.
    int found = 0;
    std::function<void(Gtk::Widget&)> visit = [&](Gtk::Widget& widget) {
        if (auto button = dynamic_cast<Gtk::Button*>(&widget);
            button && button->get_style_context()->has_class("sv-caption-button")) {
            const std::string name = Name(Atk(*button));
            EXPECT_TRUE(name == "最小化" || name == "关闭") << name;
            EXPECT_EQ(Description(Atk(*button)), name);
            EXPECT_EQ(button->get_tooltip_text(), name);
            ++found;
        }
        if (auto container = dynamic_cast<Gtk::Container*>(&widget))
            for (Gtk::Widget* child : container->get_children())
                visit(*child);
    };
    visit(form->Window());
    EXPECT_EQ(found, 2);
}

TEST_F(AccessTest, TheHiddenModesControlsAndPageAreNotShowing) {
    StartWith(nullptr, nullptr);
    form->Label2Click(form->Label2);
    WaitShopLoaded();
    // The web process reports its page as showing whatever the panel does: a hidden page is
    // out of the tree, and the frame that holds it is not showing.
    const auto page = [](TWebBrowser* browser) {
        return gtk_widget_get_accessible(GTK_WIDGET(browser->View()));
    };
    const auto readable = [&](TWebBrowser* browser) {
        AtkObject* frame = Atk(browser);
        const int children = atk_object_get_n_accessible_children(frame);
        AtkObject* child = children ? atk_object_ref_accessible_child(frame, 0) : nullptr;
        if (child)
            g_object_unref(child);
        return children == 1 && child == page(browser);
    };
    const auto shopParts = [&] {
        return std::vector<AtkObject*>{Atk(form->m_key), Atk(form->m_sc), Atk(form->m_ec),
                                       Atk(form->Button1), Atk(form->m_web2)};
    };
    for (AtkObject* part : shopParts())
        EXPECT_TRUE(HasState(part, ATK_STATE_SHOWING)) << Name(part);
    EXPECT_TRUE(readable(form->m_web2));
    EXPECT_FALSE(HasState(Atk(form->m_web), ATK_STATE_SHOWING));
    EXPECT_FALSE(readable(form->m_web));

    form->Label1Click(form->Label1);
    ASSERT_TRUE(gui::PumpUntil([&] { return HasState(Atk(form->m_web), ATK_STATE_SHOWING); }));
    EXPECT_TRUE(readable(form->m_web));
    for (AtkObject* part : shopParts())
        EXPECT_FALSE(HasState(part, ATK_STATE_SHOWING)) << Name(part);
    EXPECT_FALSE(readable(form->m_web2));
}

// ---------------------------------------------------------------------------------------------
// The keyboard, with real input

struct ShortCut {
    const char* name;
    std::initializer_list<unsigned> modifiers;
    unsigned key;
};
const ShortCut ModeKeys[] = {
    {"Ctrl+Tab", {GDK_KEY_Control_L}, GDK_KEY_Tab},
    {"Ctrl+Page Down", {GDK_KEY_Control_L}, GDK_KEY_Page_Down},
    {"Ctrl+Shift+Tab", {GDK_KEY_Control_L, GDK_KEY_Shift_L}, GDK_KEY_Tab},
    {"Ctrl+Page Up", {GDK_KEY_Control_L}, GDK_KEY_Page_Up},
};

TEST_F(AccessTest, EachShortcutSwitchesToTheOtherModeFromInsideEitherPage) {
    StartWith(PageWithLinks, PageWithLinks);
    bool first = true;
    for (const ShortCut& keys : ModeKeys) {
        // From inside the start page to shop search.
        ClickInto(form->m_web, "b");
        gui::PressChord(keys.modifiers, keys.key);
        ASSERT_TRUE(gui::PumpUntil([&] { return InShop(); }, 5000)) << keys.name;
        if (first)
            WaitShopLoaded();
        first = false;
        EXPECT_EQ(form->Label2->HelpContext(), 1) << keys.name;
        EXPECT_EQ(form->Label2->Font().Color(), TabHighlightColor) << keys.name;
        EXPECT_EQ(form->Label1->Font().Color(), TabNormalColor) << keys.name;
        EXPECT_TRUE(OuterWidth(ShopModeWidth)) << keys.name;
        // And from inside the result page back.
        ClickInto(form->m_web2, "b");
        gui::PressChord(keys.modifiers, keys.key);
        ASSERT_TRUE(gui::PumpUntil([&] { return InProduct(); }, 5000)) << keys.name;
        EXPECT_EQ(form->Label1->HelpContext(), 1) << keys.name;
        EXPECT_TRUE(OuterWidth(ProductModeWidth)) << keys.name;
    }
    // The first switch searched once; the others did not, and neither page took the keys.
    EXPECT_EQ(site->CountFor(ShopPath), 1u);
    EXPECT_EQ(gui::EvaluateScript(form->m_web->View(), "document.getElementById('b').value"), "");
    EXPECT_EQ(gui::EvaluateScript(form->m_web2->View(), "document.getElementById('b').value"), "");
}

// The stops of the strip and the result page, forward, over two rounds.
struct Chain {
    const char* what;
    const char* page;
    unsigned modifier; // 0: Tab, Shift: Shift+Tab
    std::vector<std::string> stops;
};

TEST_F(AccessTest, TabGoesRoundTheStripAndThroughTheResultPageWithoutADeadStopOrASkip) {
    const Chain chains[] = {
        {"links, Tab",
         PageWithLinks,
         0,
         {"m_sc", "m_ec", "Button1", "m_web2:a", "m_web2:b", "m_web2:c", "m_key", "m_sc", "m_ec",
          "Button1", "m_web2:a", "m_web2:b", "m_web2:c", "m_key"}},
        {"links, Shift+Tab",
         PageWithLinks,
         GDK_KEY_Shift_L,
         {"m_web2:c", "m_web2:b", "m_web2:a", "Button1", "m_ec", "m_sc", "m_key", "m_web2:c",
          "m_web2:b", "m_web2:a", "Button1", "m_ec", "m_sc", "m_key"}},
        {"no links, Tab",
         PageWithoutLinks,
         0,
         {"m_sc", "m_ec", "Button1", "m_web2:", "m_key", "m_sc", "m_ec", "Button1",
          "m_web2:", "m_key"}},
        {"no links, Shift+Tab",
         PageWithoutLinks,
         GDK_KEY_Shift_L,
         {"m_web2:", "Button1", "m_ec", "m_sc", "m_key", "m_web2:", "Button1", "m_ec", "m_sc",
          "m_key"}},
    };
    for (const Chain& chain : chains) {
        SCOPED_TRACE(chain.what);
        TearDown();
        site = std::make_unique<sorvane::site::DemoSite>();
        StartWith(nullptr, chain.page);
        form->Label2Click(form->Label2);
        WaitShopLoaded();
        gui::ClickWidget(form->m_key->Widget());
        ASSERT_TRUE(WaitFocus("m_key"));
        ExpectStops(GDK_KEY_Tab, chain.modifier, chain.stops);
    }
}

TEST_F(AccessTest, QuickTabsGoRoundTheStripAndThePageExactlyOnce) {
    // Keys faster than the web process answers: each press is one stop all the same.
    StartWith(nullptr, PageWithLinks);
    form->Label2Click(form->Label2);
    WaitShopLoaded();
    gui::ClickWidget(form->m_key->Widget());
    ASSERT_TRUE(WaitFocus("m_key"));
    for (unsigned modifier : {0u, unsigned(GDK_KEY_Shift_L)}) {
        // m_sc, m_ec, Button1, three elements of the page, and round to the keyword box.
        for (int round = 0; round < 3; ++round) {
            for (int press = 0; press < 7; ++press)
                gui::PressKey(GDK_KEY_Tab, modifier);
            EXPECT_TRUE(WaitFocus("m_key")) << (modifier ? "Shift+Tab" : "Tab") << " round "
                                            << round << ": focus is on " << FocusName();
        }
    }
    // A late copy of a key would move it on from there (each round starts where the last ended).
    gui::Pump(500);
    EXPECT_EQ(FocusName(), "m_key");
}

TEST_F(AccessTest, TabGoesRoundTheStartPageAloneInProductSearch) {
    const Chain chains[] = {
        {"links, Tab", PageWithLinks, 0, {"m_web:c", "m_web:a", "m_web:b", "m_web:c", "m_web:a"}},
        {"links, Shift+Tab",
         PageWithLinks,
         GDK_KEY_Shift_L,
         {"m_web:a", "m_web:c", "m_web:b", "m_web:a", "m_web:c"}},
        {"no links, Tab", PageWithoutLinks, 0, {"m_web:", "m_web:"}},
        {"no links, Shift+Tab", PageWithoutLinks, GDK_KEY_Shift_L, {"m_web:", "m_web:"}},
    };
    for (const Chain& chain : chains) {
        SCOPED_TRACE(chain.what);
        TearDown();
        site = std::make_unique<sorvane::site::DemoSite>();
        StartWith(chain.page, nullptr);
        if (chain.page == PageWithLinks)
            ClickInto(form->m_web, "b");
        else
            gui::ClickWidget(form->m_web->Widget());
        ExpectStops(GDK_KEY_Tab, chain.modifier, chain.stops);
        EXPECT_TRUE(InProduct());
    }
}

TEST_F(AccessTest, KeysTypedRightAfterASwitchGoToTheShownMode) {
    StartWith(PageWithLinks, PageWithLinks);
    // A click on the shop tab while the start page's text field has the keys.
    ClickInto(form->m_web, "b");
    const auto [x, y] = [&] {
        int lx = 0, ly = 0;
        gui::RootOrigin(form->Label2->Widget(), lx, ly);
        return std::pair{lx + form->Label2->Widget().get_allocated_width() / 2,
                         ly + form->Label2->Widget().get_allocated_height() / 2};
    }();
    gui::ClickAt(x, y);
    ASSERT_TRUE(gui::PumpUntil([&] { return InShop(); }, 5000));
    gui::TypeText("abc");
    EXPECT_TRUE(gui::PumpUntil([&] { return form->m_key->Text() == "abc"; }, 3000))
        << form->m_key->Text();
    WaitShopLoaded();
    EXPECT_EQ(gui::EvaluateScript(form->m_web->View(), "document.getElementById('b').value"), "");

    // From the keyword box back to product search by the keyboard: the start page has the keys
    // again, where it had them.
    gui::PressChord({GDK_KEY_Control_L}, GDK_KEY_Page_Up);
    ASSERT_TRUE(gui::PumpUntil([&] { return InProduct(); }, 5000));
    EXPECT_TRUE(WaitFocus("m_web:b"));
    gui::TypeText("x");
    EXPECT_TRUE(gui::PumpUntil(
        [&] {
            return gui::EvaluateScript(form->m_web->View(), "document.getElementById('b').value") ==
                   "x";
        },
        3000));
    EXPECT_EQ(form->m_key->Text(), "abc");

    // And forward again: the keyword box, whatever the start page had.
    gui::PressChord({GDK_KEY_Control_L}, GDK_KEY_Tab);
    ASSERT_TRUE(gui::PumpUntil([&] { return InShop(); }, 5000));
    EXPECT_TRUE(WaitFocus("m_key"));
    gui::TypeText("d");
    EXPECT_TRUE(
        gui::PumpUntil([&] { return form->m_key->Text().find('d') != std::string::npos; }, 3000))
        << form->m_key->Text();
}

} // namespace

namespace {

// Without a window manager the caption bar's own menu stands in for the window manager's.
class UnmanagedAccessTest : public WindowTest {};

TEST_F(UnmanagedAccessTest, TheCaptionMenuNamesItsCommandsInTheProgramsLanguage) {
    Start();
    ASSERT_TRUE(WaitPlaced());
    gui::Focus(form->Window());
    const gui::XGeometry g = gui::ServerGeometry(form->Window());
    gui::ClickAt(g.x + g.width / 2, g.y + TForm::BorderWidth + TForm::CaptionHeight / 2, 3);
    Gtk::Menu* menu = nullptr;
    ASSERT_TRUE(gui::PumpUntil(
        [&] {
            for (Gtk::Window* w : Gtk::Window::list_toplevels())
                if (w->get_mapped())
                    if (auto shell = dynamic_cast<Gtk::Menu*>(w->get_child()))
                        menu = shell;
            return menu != nullptr;
        },
        5000));
    std::vector<std::string> items;
    for (Gtk::Widget* child : menu->get_children())
        if (auto item = dynamic_cast<Gtk::MenuItem*>(child); item && !item->get_label().empty())
            items.push_back(item->get_label());
    EXPECT_EQ(items, (std::vector<std::string>{"最小化", "关闭"}));
    gui::PressKey(GDK_KEY_Escape);
}

} // namespace
