// The start view without the engine's own interface, next to the plain results view: real
// pointer and keys under a window manager, against the demo site. SORVANE_TEST_SHOTS=<dir>
// keeps the pictures that the drawing checks look at.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gdk/gdkkeysyms.h>

#include "tests/gui/WindowFixture.h"

using namespace sorvane::ui;

namespace {

struct Point {
    int x = 0, y = 0;
};

// The top-left corner of a widget on the root window.
Point RootPoint(GtkWidget* widget) {
    Point p;
    gui::RootOrigin(*Glib::wrap(widget), p.x, p.y);
    return p;
}

std::string Script(TWebBrowser* browser, const std::string& script) {
    return gui::EvaluateScript(browser->View(), script);
}

GtkWidget* ViewWidget(TWebBrowser* browser) {
    return GTK_WIDGET(browser->View());
}

// Where on the screen the first element matching selector is, after scrolling it into the
// middle of the view. Null selects nothing and gives a point in the page's left margin.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    Point Centre() const { return {x + width / 2, y + height / 2}; }
};
Box PageBox(TWebBrowser* browser, const char* selector) {
    const Point view = RootPoint(ViewWidget(browser));
    if (!selector)
        return {view.x + 6, view.y + gtk_widget_get_allocated_height(ViewWidget(browser)) / 2, 0,
                0};
    const std::string script = std::string("(function(){var e=document.querySelector(\"") +
                               selector +
                               "\");e.scrollIntoView({block:'center',inline:'center'});"
                               "var r=e.getBoundingClientRect();"
                               "return [r.left,r.top,r.width,r.height].map(Math.round).join(' ');"
                               "})()";
    const std::string answer = Script(browser, script);
    Box box;
    EXPECT_EQ(std::sscanf(answer.c_str(), "%d %d %d %d", &box.x, &box.y, &box.width, &box.height),
              4)
        << selector << ": " << answer;
    box.x += view.x;
    box.y += view.y;
    return box;
}
Point PagePoint(TWebBrowser* browser, const char* selector) {
    return PageBox(browser, selector).Centre();
}

// How many events of the type the page has seen; counting starts with the first call for the
// type on a page.
int PageEvents(TWebBrowser* browser, const std::string& type) {
    const std::string script =
        "(() => { const counts = window.testEventCounts || (window.testEventCounts = {});"
        "if (!('" +
        type + "' in counts)) { counts['" + type + "'] = 0; addEventListener('" + type +
        "', () => ++counts['" + type + "'], true); } return counts['" + type + "']; })()";
    return std::atoi(Script(browser, script).c_str());
}

// A left click at p, on the element of the selector or, with none, on the page itself; returns
// once the view has the focus and the page has it there.
void ClickToFocus(TWebBrowser* browser, Point p, const char* selector) {
    gui::ClickAt(p.x, p.y);
    const std::string focused =
        selector
            ? std::string("document.activeElement === document.querySelector(\"") + selector + "\")"
            : std::string("document.activeElement === document.body");
    EXPECT_TRUE(gui::PumpUntil([&] {
        return gtk_widget_has_focus(ViewWidget(browser)) && Script(browser, focused) == "true";
    })) << (selector ? selector : "the page");
}

// What the user points at with the context-menu gesture: a right-click, or a key once the
// element has the focus. Text to be selected is dragged over first.
struct MenuTarget {
    const char* what;
    const char* selector;
    bool select = false;
    unsigned key = 0, modifier = 0;
};

const MenuTarget MenuTargets[] = {
    {"a link", "nav.nav a[href='/item?id=1']"},
    {"a picture", "#tile-2 img"},
    {"selected text", ".section-title h3", true},
    {"a text field", "#note"},
    {"the empty page", nullptr},
    {"the Menu key", "#note", false, GDK_KEY_Menu},
    {"Shift+F10", "#note", false, GDK_KEY_F10, GDK_KEY_Shift_L},
};

// Makes the gesture and returns whether a menu window came up; at is where it pointed. A menu
// that is expected is waited for. Otherwise the page has had the gesture first: the engine asks
// for its menu before it answers the next script, and a menu would show within a moment.
bool OpensMenu(TWebBrowser* browser, const MenuTarget& target, bool menuExpected,
               Point* at = nullptr) {
    const int before = gui::ViewablePopupCount();
    const int gestures = PageEvents(browser, "contextmenu");
    const Box box = PageBox(browser, target.selector);
    const Point p = box.Centre();
    if (at)
        *at = p;
    if (target.select) {
        gui::Drag(box.x + 2, p.y, box.x + box.width - 2, p.y);
        EXPECT_TRUE(gui::PumpUntil([&] {
            return Script(browser, "getSelection().toString()") != "";
        })) << target.what;
    }
    if (target.key) {
        ClickToFocus(browser, p, target.selector);
        gui::PressKey(target.key, target.modifier);
    } else {
        gui::ClickAt(p.x, p.y, 3);
    }
    bool opened = false;
    if (menuExpected) {
        opened = gui::PumpUntil([&] { return gui::ViewablePopupCount() > before; });
    } else {
        EXPECT_TRUE(gui::PumpUntil([&] { return PageEvents(browser, "contextmenu") > gestures; }))
            << "the page never had the gesture: " << target.what;
        gui::Pump(200);
        opened = gui::ViewablePopupCount() > before;
    }
    if (opened) {
        gui::PressKey(GDK_KEY_Escape);
        EXPECT_TRUE(gui::PumpUntil([&] { return gui::ViewablePopupCount() == before; }));
    }
    return opened;
}

// A picture of a widget as the X server shows it.
class Picture {
public:
    Picture(GtkWidget* widget, const char* name) {
        GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &x, &y);
        m_pixbuf = gdk_pixbuf_get_from_window(gtk_widget_get_window(toplevel), x, y,
                                              gtk_widget_get_allocated_width(widget),
                                              gtk_widget_get_allocated_height(widget));
        if (const char* dir = std::getenv("SORVANE_TEST_SHOTS"); dir && m_pixbuf)
            gdk_pixbuf_save(m_pixbuf, (std::string(dir) + "/" + name + ".png").c_str(), "png",
                            nullptr, nullptr);
    }
    ~Picture() {
        if (m_pixbuf)
            g_object_unref(m_pixbuf);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    bool Valid() const { return m_pixbuf != nullptr; }
    int Width() const { return gdk_pixbuf_get_width(m_pixbuf); }
    int Height() const { return gdk_pixbuf_get_height(m_pixbuf); }
    // 0xRRGGBB
    unsigned At(int x, int y) const {
        const guchar* p = gdk_pixbuf_get_pixels(m_pixbuf) + y * gdk_pixbuf_get_rowstride(m_pixbuf) +
                          x * gdk_pixbuf_get_n_channels(m_pixbuf);
        return unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
    }
    // Pixels of the outermost columns on the right that differ from their mirror images on the
    // left. The pages are laid out symmetrically at their edges, so a scroll bar or a one-sided
    // border shows as a difference.
    int RightEdgeAsymmetry(int columns) const {
        int differing = 0;
        for (int y = 0; y < Height(); ++y)
            for (int i = 0; i < columns; ++i)
                differing += At(Width() - 1 - i, y) != At(i, y);
        return differing;
    }

private:
    GdkPixbuf* m_pixbuf = nullptr;
};

class RestrictedTest : public FocusedWindowTest {
protected:
    // A click where the page has nothing, which gives the view the focus.
    void ClickEmpty(TWebBrowser* browser) {
        ClickToFocus(browser, PagePoint(browser, nullptr), nullptr);
    }
};

TEST_F(RestrictedTest, StartViewShowsNoContextMenuWhereThePlainViewShowsOne) {
    for (const MenuTarget& target : MenuTargets)
        EXPECT_FALSE(OpensMenu(form->m_web, target, false)) << "m_web, " << target.what;

    // The same page and gestures in the plain view.
    Shop();
    ASSERT_TRUE(
        WaitLoadedAfter(form->m_web2, [&] { form->m_web2->Navigate(site->Url(0, StartPath)); }));
    ASSERT_EQ(site->CountFor(StartPath), 2u);
    for (const MenuTarget& target : MenuTargets)
        EXPECT_TRUE(OpensMenu(form->m_web2, target, true)) << "m_web2, " << target.what;
}

struct ReloadKey {
    const char* what;
    unsigned modifier;
};
const ReloadKey ReloadKeys[] = {
    {"F5", 0}, {"Ctrl+F5", GDK_KEY_Control_L}, {"Shift+F5", GDK_KEY_Shift_L}};

TEST_F(RestrictedTest, ReloadKeysReloadOnlyThePlainView) {
    ClickEmpty(form->m_web);
    // A reload, even from the cache, would drop what the page's script world holds.
    Script(form->m_web, "window.kept = 'yes'");
    for (const ReloadKey& key : ReloadKeys)
        gui::PressKey(GDK_KEY_F5, key.modifier);
    // The view has handled the keys; a reload they started would arrive within a moment.
    gui::Pump(500);
    EXPECT_EQ(site->CountFor(StartPath), 1u);
    EXPECT_EQ(Script(form->m_web, "window.kept"), "yes");

    Shop();
    ClickEmpty(form->m_web2);
    size_t expected = 1;
    for (const ReloadKey& key : ReloadKeys) {
        ASSERT_TRUE(WaitLoadedAfter(form->m_web2, [&] { gui::PressKey(GDK_KEY_F5, key.modifier); }))
            << key.what;
        ++expected;
        EXPECT_EQ(site->CountFor(ShopPath), expected) << key.what;
    }
    gui::Pump(500);
    EXPECT_EQ(site->CountFor(ShopPath), expected) << "one request for each key";
    EXPECT_EQ(site->CountFor(StartPath), 1u);
}

TEST_F(RestrictedTest, TypingIntoTheStartPageKeepsEveryCharacterAcrossReloadKeys) {
    ClickToFocus(form->m_web, PagePoint(form->m_web, "#note"), "#note");
    gui::TypeText("Sorvane 9");
    gui::PressKey(GDK_KEY_F5);
    gui::TypeText("ok!");
    gui::PressKey(GDK_KEY_F5, GDK_KEY_Control_L);
    gui::TypeText("Ab");
    EXPECT_EQ(gui::WaitForScript(form->m_web->View(), "document.getElementById('note').value",
                                 "Sorvane 9ok!Ab"),
              "Sorvane 9ok!Ab");
    EXPECT_EQ(site->CountFor(StartPath), 1u);
}

TEST_F(RestrictedTest, StartViewDrawsNoBorderAndNoScrollBarThePlainViewDrawsBoth) {
    // The same gesture in each view: the pointer on the right edge, where a scroll bar shows
    // itself, and one turn of the wheel.
    const auto pointAndScroll = [&](TWebBrowser* browser) {
        ASSERT_EQ(Script(browser, "document.documentElement.scrollHeight > innerHeight"), "true")
            << "the page must be taller than the view";
        const Point view = RootPoint(ViewWidget(browser));
        const int w = gtk_widget_get_allocated_width(ViewWidget(browser));
        const int h = gtk_widget_get_allocated_height(ViewWidget(browser));
        gui::MovePointer(view.x + w - 60, view.y + h / 2);
        gui::MovePointer(view.x + w - 4, view.y + h / 2);
        gui::Click(5);
        // The wheel still scrolls.
        EXPECT_TRUE(gui::PumpUntil([&] { return Script(browser, "scrollY") != "0"; }));
    };

    TWebBrowser* web = form->m_web;
    pointAndScroll(web);
    {
        GtkWidget* frame = GTK_WIDGET(web->Widget().gobj());
        // The page fills the control.
        EXPECT_EQ(gtk_widget_get_allocated_width(ViewWidget(web)),
                  gtk_widget_get_allocated_width(frame));
        EXPECT_EQ(gtk_widget_get_allocated_height(ViewWidget(web)),
                  gtk_widget_get_allocated_height(frame));
        // The page has scrolled; a scroll bar would show within a moment, as the plain view's
        // does below.
        gui::Pump(600);
        const Picture picture(frame, "m_web");
        ASSERT_TRUE(picture.Valid());
        EXPECT_EQ(picture.RightEdgeAsymmetry(16), 0) << "a scroll bar or a border in m_web";
    }

    Shop();
    TWebBrowser* web2 = form->m_web2;
    pointAndScroll(web2);
    GtkWidget* frame = GTK_WIDGET(web2->Widget().gobj());
    int dx = -1, dy = -1;
    gtk_widget_translate_coordinates(ViewWidget(web2), frame, 0, 0, &dx, &dy);
    EXPECT_EQ(dx, 2);
    EXPECT_EQ(dy, 2);
    EXPECT_EQ(gtk_widget_get_allocated_width(ViewWidget(web2)),
              gtk_widget_get_allocated_width(frame) - 4);
    EXPECT_EQ(gtk_widget_get_allocated_height(ViewWidget(web2)),
              gtk_widget_get_allocated_height(frame) - 4);
    ASSERT_TRUE(gui::WaitForDrawn(*Glib::wrap(frame)));
    const Picture picture(frame, "m_web2");
    ASSERT_TRUE(picture.Valid());
    // The sunken border: dark at the top and left, light at the bottom and right, two pixels.
    const int w = picture.Width(), h = picture.Height();
    for (int i : {0, 1}) {
        EXPECT_EQ(picture.At(i, h / 2), 0xA0A0A0u) << "left " << i;
        EXPECT_EQ(picture.At(w / 2, i), 0xA0A0A0u) << "top " << i;
        EXPECT_EQ(picture.At(w - 1 - i, h / 2), 0xFFFFFFu) << "right " << i;
        EXPECT_EQ(picture.At(w / 2, h - 1 - i), 0xFFFFFFu) << "bottom " << i;
    }
    // Inside the border, a scroll bar along the right edge.
    int asymmetry = 0, height = 0;
    gui::PumpUntil([&] {
        const Picture page(ViewWidget(web2), "m_web2-page");
        asymmetry = page.Valid() ? page.RightEdgeAsymmetry(16) : 0;
        height = page.Valid() ? page.Height() : 0;
        return page.Valid() && asymmetry > height;
    });
    EXPECT_GT(asymmetry, height) << "no scroll bar in m_web2";
}

TEST_F(RestrictedTest, ResultViewScrollBarIsClassicAndAClickInItsTrackPagesDown) {
    // A classic bar takes its room from the page, where an overlay one (which fades in and out
    // and keeps the program busy doing so) takes none; the start view still has none at all.
    EXPECT_EQ(Script(form->m_web, "innerWidth - document.documentElement.clientWidth"), "0");
    Shop();
    TWebBrowser* web2 = form->m_web2;
    ASSERT_EQ(Script(web2, "document.documentElement.scrollHeight > innerHeight"), "true")
        << "the page must be taller than the view";
    const int bar = std::stoi(Script(web2, "innerWidth - document.documentElement.clientWidth"));
    EXPECT_GT(bar, 4) << "no classic scroll bar in m_web2";
    EXPECT_EQ(Script(web2, "scrollY"), "0");

    // With the pointer never near the bar, a click low in its track moves the page down.
    const Point view = RootPoint(ViewWidget(web2));
    const int w = gtk_widget_get_allocated_width(ViewWidget(web2));
    const int h = gtk_widget_get_allocated_height(ViewWidget(web2));
    gui::ClickAt(view.x + w - bar / 2 - 1, view.y + h - 30);
    EXPECT_TRUE(gui::PumpUntil([&] { return Script(web2, "scrollY") != "0"; }, 5000))
        << "the scroll bar's track did not scroll the page";
}

TEST_F(RestrictedTest, PageScriptsFindNoHostObject) {
    EXPECT_EQ(Script(form->m_web, "document.getElementById('host').textContent"), "host: none");
    EXPECT_EQ(Script(form->m_web, "'webkit' in window"), "false");
    EXPECT_EQ(Script(form->m_web, "typeof window.external"), "undefined");
}

// The start view's class with every question the control asks written down; the answers stay
// its own.
class RecordingBrowser : public TRestrictedWebBrowser {
public:
    RecordingBrowser() : TRestrictedWebBrowser("recorder") {}

    // The questions asked whose record starts with prefix, in order, without the prefix.
    std::vector<std::string> Asked(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& a : m_asked)
            if (a.rfind(prefix, 0) == 0)
                found.push_back(a.substr(prefix.size()));
        return found;
    }
    void Forget() { m_asked.clear(); }

    HRESULT ShowContextMenu(DWORD id, POINT* p, IUnknown* t, IDispatch* o) override {
        Note("ShowContextMenu " + std::to_string(id));
        Note("ContextMenuAt " + std::to_string(p->x) + " " + std::to_string(p->y));
        return TRestrictedWebBrowser::ShowContextMenu(id, p, t, o);
    }
    HRESULT GetHostInfo(DOCHOSTUIINFO* info) override {
        Note("GetHostInfo");
        return TRestrictedWebBrowser::GetHostInfo(info);
    }
    HRESULT ShowUI(DWORD id, IOleInPlaceActiveObject* a, IOleCommandTarget* t, IOleInPlaceFrame* f,
                   IOleInPlaceUIWindow* d) override {
        Note("ShowUI");
        return TRestrictedWebBrowser::ShowUI(id, a, t, f, d);
    }
    HRESULT HideUI() override {
        Note("HideUI");
        return TRestrictedWebBrowser::HideUI();
    }
    HRESULT UpdateUI() override {
        Note("UpdateUI");
        return TRestrictedWebBrowser::UpdateUI();
    }
    HRESULT EnableModeless(bool enable) override {
        Note("EnableModeless " + std::to_string(enable));
        return TRestrictedWebBrowser::EnableModeless(enable);
    }
    HRESULT OnDocWindowActivate(bool activate) override {
        Note("OnDocWindowActivate " + std::to_string(activate));
        return TRestrictedWebBrowser::OnDocWindowActivate(activate);
    }
    HRESULT OnFrameWindowActivate(bool activate) override {
        Note("OnFrameWindowActivate " + std::to_string(activate));
        return TRestrictedWebBrowser::OnFrameWindowActivate(activate);
    }
    HRESULT ResizeBorder(const RECT* r, IOleInPlaceUIWindow* w, bool frame) override {
        Note("ResizeBorder " + std::to_string(r->right - r->left) + "x" +
             std::to_string(r->bottom - r->top));
        return TRestrictedWebBrowser::ResizeBorder(r, w, frame);
    }
    HRESULT TranslateAccelerator(const MSG* msg, const GUID* group, DWORD id) override {
        char text[32];
        std::snprintf(text, sizeof text, "%x %x", msg->message, unsigned(msg->wParam));
        Note(std::string("TranslateAccelerator ") + text);
        return TRestrictedWebBrowser::TranslateAccelerator(msg, group, id);
    }
    HRESULT TranslateUrl(DWORD how, const OLECHAR* in, OLECHAR** out) override {
        gchar* address =
            g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(in), -1, nullptr, nullptr, nullptr);
        Note(std::string("TranslateUrl ") + (address ? address : "?"));
        g_free(address);
        return TRestrictedWebBrowser::TranslateUrl(how, in, out);
    }

private:
    void Note(std::string question) { m_asked.push_back(std::move(question)); }
    std::vector<std::string> m_asked;
};

// A host-answering browser alone in a window of its own, showing the start page.
class HostQuestionsTest : public WindowTest {
protected:
    void SetUp() override {
        window.set_default_size(640, 480);
        browser.SetEngineContext(*engine);
        window.add(browser.Widget());
        browser.Widget().show();
        // The view is made by its first navigation; shown with it, it takes the window's focus.
        ASSERT_TRUE(WaitLoadedAfter(&browser, [&] {
            browser.Navigate(site->Url(0, StartPath));
            window.show();
        }));
        ASSERT_EQ(site->CountFor(StartPath), 1u);
        ASSERT_TRUE(gui::Focus(window));
        ASSERT_TRUE(gui::PumpUntil([&] { return gtk_widget_has_focus(ViewWidget(&browser)); }));
    }
    // Waits until the questions starting with prefix number at least count and returns them.
    std::vector<std::string> WaitAsked(const std::string& prefix, size_t count = 1,
                                       int timeoutMs = 20000) {
        gui::PumpUntil([&] { return browser.Asked(prefix).size() >= count; }, timeoutMs);
        return browser.Asked(prefix);
    }

    Gtk::Window window;
    RecordingBrowser browser;
};

using Questions = std::vector<std::string>;

TEST_F(HostQuestionsTest, ContextMenuIsAskedWithTheKindOfWhatIsUnderThePointer) {
    const struct {
        MenuTarget target;
        const char* kind;
    } cases[] = {
        {MenuTargets[0], "5"}, // a link
        {MenuTargets[1], "5"}, // a picture in a link: the link
        {MenuTargets[2], "4"}, // selected text
        {MenuTargets[3], "2"}, // a text field
        {MenuTargets[4], "0"}, // the empty page
        {MenuTargets[5], "2"}, // the Menu key in a text field
        {MenuTargets[6], "2"}, // Shift+F10 there
    };
    for (const auto& c : cases) {
        browser.Forget();
        Point at;
        EXPECT_FALSE(OpensMenu(&browser, c.target, false, &at)) << c.target.what;
        EXPECT_EQ(WaitAsked("ShowContextMenu "), Questions{c.kind}) << c.target.what;
        // The screen point of the click; from the keyboard, the view's corner.
        if (c.target.key)
            at = RootPoint(ViewWidget(&browser));
        EXPECT_EQ(browser.Asked("ContextMenuAt "),
                  Questions{std::to_string(at.x) + " " + std::to_string(at.y)})
            << c.target.what;
    }
    // A picture by itself, on a product page.
    ASSERT_TRUE(WaitLoadedAfter(&browser, [&] { browser.Navigate(site->Url(0, "/item?id=2")); }));
    ASSERT_EQ(site->CountFor("/item"), 1u);
    browser.Forget();
    EXPECT_FALSE(OpensMenu(&browser, {"a picture", "#item img"}, false));
    EXPECT_EQ(WaitAsked("ShowContextMenu "), Questions{"1"});
}

// A key the page does not take comes back from the engine a second time; it is asked once.
TEST_F(HostQuestionsTest, EachKeyPressAndReleaseIsAskedOnce) {
    const struct {
        const char* what;
        const char* selector; // clicked first; null for the empty page
        unsigned key, modifier;
        Questions asked;
    } cases[] = {
        {"x on the page", nullptr, GDK_KEY_x, 0, {"100 58", "101 58"}},
        {"x in a text field", "#note", GDK_KEY_x, 0, {"100 58", "101 58"}},
        {"F5", nullptr, GDK_KEY_F5, 0, {"100 74", "101 74"}},
        {"F5 in a text field", "#note", GDK_KEY_F5, 0, {"100 74", "101 74"}},
        {"Ctrl+F5",
         nullptr,
         GDK_KEY_F5,
         GDK_KEY_Control_L,
         {"100 11", "100 74", "101 74", "101 11"}},
        // Alt+F5 itself goes to the window manager, which restores a window with it.
        {"Alt+D", nullptr, GDK_KEY_d, GDK_KEY_Alt_L, {"104 12", "104 44", "105 44", "105 12"}},
    };
    for (const auto& c : cases) {
        ClickToFocus(&browser, PagePoint(&browser, c.selector), c.selector);
        const int released = PageEvents(&browser, "keyup");
        browser.Forget();
        gui::PressKey(c.key, c.modifier);
        WaitAsked("TranslateAccelerator ", c.asked.size());
        // A key comes back once the page has had it, before the engine answers the next script:
        // when the page has had the last release, every second asking has come.
        const int releases = c.modifier ? 2 : 1;
        EXPECT_TRUE(gui::PumpUntil([&] {
            return PageEvents(&browser, "keyup") >= released + releases;
        })) << c.what;
        EXPECT_EQ(browser.Asked("TranslateAccelerator "), c.asked) << c.what;
    }
    EXPECT_EQ(Script(&browser, "document.getElementById('note').value"), "x");
    EXPECT_EQ(site->CountFor(StartPath), 1u);
}

TEST_F(HostQuestionsTest, AcknowledgementsAndAddressesAreAskedAtTheirMoments) {
    // The window became active with the view as its focus.
    EXPECT_EQ(browser.Asked("OnFrameWindowActivate "), Questions{"1"});
    EXPECT_EQ(browser.Asked("ShowUI").size(), 1u);
    EXPECT_EQ(browser.Asked("OnDocWindowActivate "), Questions{"1"});
    // Set-up asks for the host's information once; each navigation asks for its address.
    EXPECT_EQ(browser.Asked("GetHostInfo").size(), 1u);
    EXPECT_EQ(browser.Asked("TranslateUrl "), Questions{site->Url(0, StartPath)});
    EXPECT_FALSE(browser.Asked("UpdateUI").empty()) << "a committed document";

    const Point link = PagePoint(&browser, "nav.nav a[href='/item?id=1']");
    browser.Forget();
    ASSERT_TRUE(WaitLoadedAfter(&browser, [&] { gui::ClickAt(link.x, link.y); }));
    ASSERT_EQ(site->CountFor("/item"), 1u);
    EXPECT_EQ(browser.Asked("TranslateUrl "), Questions{site->Url(0, "/item?id=1")});
    EXPECT_EQ(webkit_web_view_get_uri(browser.View()), site->Url(0, "/item?id=1"))
        << "the address is used unchanged";
    EXPECT_TRUE(browser.Asked("GetHostInfo").empty());

    // Another window takes the focus, and gives it back.
    browser.Forget();
    Gtk::Window other;
    other.set_default_size(200, 100);
    other.show();
    gui::Focus(other);
    EXPECT_EQ(WaitAsked("OnFrameWindowActivate "), Questions{"0"});
    EXPECT_EQ(WaitAsked("HideUI").size(), 1u);
    EXPECT_EQ(browser.Asked("OnDocWindowActivate "), Questions{"0"});
    gui::Focus(window);
    EXPECT_EQ(WaitAsked("OnFrameWindowActivate ", 2), (Questions{"0", "1"}));
    EXPECT_EQ(WaitAsked("ShowUI").size(), 1u);

    // A size change.
    browser.Forget();
    window.resize(700, 500);
    EXPECT_EQ(WaitAsked("ResizeBorder "), Questions{"700x500"});

    // A script dialog: not modeless while it is up, and again once it is answered.
    browser.Forget();
    Script(&browser, "setTimeout(function () { alert('hello'); document.title = 'answered'; }, 0)");
    EXPECT_EQ(WaitAsked("EnableModeless "), Questions{"0"});
    gui::PressKey(GDK_KEY_Return);
    EXPECT_EQ(WaitAsked("EnableModeless ", 2), (Questions{"0", "1"}));
    EXPECT_TRUE(gui::PumpUntil(
        [&] { return std::string(webkit_web_view_get_title(browser.View())) == "answered"; }));
}

} // namespace
