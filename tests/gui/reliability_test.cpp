// The window on a bad day: web processes that die, servers that are closed, hang up or never
// answer, and pages that try to send addresses out of the window.

#include <signal.h>
#include <sys/resource.h>

#include "tests/gui/PageSupport.h"
#include "tests/gui/WebProcesses.h"
#include "tests/gui/WindowFixture.h"
#include "tools/site/TroubledServer.h"

using namespace sorvane::ui;

namespace gui {
void AskWindowManagerToClose(GtkWindow* window); // in WindowManagerClose.cpp
}

namespace {

using gui::ClickElement;
using gui::ClosedPort;
using gui::KillWebProcess;
using gui::LoadFailures;
using gui::Processes;
using gui::ProcessInfo;
using gui::Script;
using gui::TerminationLog;
using gui::Text;
using gui::Title;
using gui::Uri;
using gui::WebProcesses;

constexpr const char* ScrollBarsScript =
    "getComputedStyle(document.documentElement).scrollbarWidth";

// What the window shows and holds besides the view under test.
struct Surroundings {
    gui::XGeometry geometry;
    bool productPanel = false, shopPanel = false;
    std::string keyword;
    int lower = -1, upper = -1;
    bool operator==(const Surroundings& o) const {
        return geometry.x == o.geometry.x && geometry.y == o.geometry.y &&
               geometry.width == o.geometry.width && geometry.height == o.geometry.height &&
               geometry.viewable == o.geometry.viewable && productPanel == o.productPanel &&
               shopPanel == o.shopPanel && keyword == o.keyword && lower == o.lower &&
               upper == o.upper;
    }
};

class ReliabilityTest : public WindowTest {
protected:
    static void SetUpTestSuite() {
        WindowTest::SetUpTestSuite();
        // The web processes that the tests end leave no core files behind.
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
    }
    Surroundings Look() {
        return {Settled(),           form->Panel2->Visible(), form->Panel3->Visible(),
                form->m_key->Text(), form->m_sc->ItemIndex(), form->m_ec->ItemIndex()};
    }
};

// ---------------------------------------------------------------------------------------------
// A web process that dies

TEST_F(ReliabilityTest, AViewWhoseWebProcessDiesLoadsItsPageAgainAndNothingElseChanges) {
    const gui::ExpectWebProcessEnds ended;
    StartPlaced();
    Shop();
    // What the user had set up in the strip, without searching for it yet.
    form->m_key->SetText("手机 壳");
    form->m_sc->SetItemIndex(3);
    form->m_ec->SetItemIndex(12);

    const struct {
        TWebBrowser* dying;
        TWebBrowser* other;
        const char* path;
        const char* otherPath;
        bool shopMode;
        const char* scrollBars;
    } cases[] = {
        {form->m_web, form->m_web2, StartPath, ShopPath, false, "none"},
        {form->m_web2, form->m_web, ShopPath, StartPath, true, "auto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dying->Name());
        if (c.shopMode)
            form->Label2Click(form->Label2);
        else
            form->Label1Click(form->Label1);
        ASSERT_TRUE(WaitLoaded(c.dying));
        const std::string title = Title(c.dying), otherTitle = Title(c.other);
        ASSERT_FALSE(title.empty());
        // The view's own style sheet (no scroll bars in the start view) belongs to the view, not
        // to the process: the new process must get it too.
        ASSERT_EQ(Script(c.dying, ScrollBarsScript), c.scrollBars);
        const std::string uri = Uri(c.dying);
        const size_t requests = site->CountFor(c.path), otherRequests = site->CountFor(c.otherPath);
        const Surroundings before = Look();
        TerminationLog log(c.dying->View()), otherLog(c.other->View());

        bool killed = false;
        const bool reloaded =
            WaitLoadedAfter(c.dying, [&] { killed = KillWebProcess(c.dying->View(), SIGKILL); });
        ASSERT_TRUE(killed);
        ASSERT_TRUE(reloaded);
        EXPECT_EQ(site->CountFor(c.path), requests + 1);
        EXPECT_EQ(log.Reasons(), std::vector{WEBKIT_WEB_PROCESS_CRASHED});
        // The same address again, and a live page that answers.
        EXPECT_EQ(site->RequestsFor(c.path).back().Target(),
                  site->RequestsFor(c.path)[requests - 1].Target());
        EXPECT_EQ(Uri(c.dying), uri);
        EXPECT_EQ(Title(c.dying), title);
        EXPECT_EQ(Script(c.dying, ScrollBarsScript), c.scrollBars);

        EXPECT_TRUE(otherLog.Reasons().empty());
        EXPECT_EQ(Title(c.other), otherTitle);
        EXPECT_EQ(site->CountFor(c.otherPath), otherRequests);
        EXPECT_EQ(Look(), before);
    }
    EXPECT_EQ(form->m_key->Text(), "手机 壳");
    EXPECT_EQ(form->m_sc->ItemIndex(), 3);
    EXPECT_EQ(form->m_ec->ItemIndex(), 12);
}

TEST_F(ReliabilityTest, ASecondDeathBeforeTheUserActsShowsOurOwnPageWhoseLinkLoadsAgain) {
    const gui::ExpectWebProcessEnds ended;
    StartPlaced();
    const std::string title = Title(form->m_web);
    const std::string uri = Uri(form->m_web);
    TerminationLog log(form->m_web->View());

    bool killed = false;
    const bool reloaded = WaitLoadedAfter(
        form->m_web, [&] { killed = KillWebProcess(form->m_web->View(), SIGKILL); });
    ASSERT_TRUE(killed);
    ASSERT_TRUE(reloaded);
    ASSERT_EQ(site->CountFor(StartPath), 2u);
    ASSERT_EQ(Title(form->m_web), title);

    // Dies again at once, as a page that crashes its process on every load would: no loop. (An
    // abort: a SIGSEGV sent from outside leaves the web process running.)
    ASSERT_TRUE(KillWebProcess(form->m_web->View(), SIGABRT));
    ASSERT_TRUE(gui::PumpUntil([&] { return log.Reasons().size() == 2; }));
    ASSERT_TRUE(WaitLoaded(form->m_web));
    ASSERT_TRUE(gui::PumpUntil([&] { return Title(form->m_web) == "页面已停止运行"; }));
    EXPECT_NE(Text(form->m_web).find("此页面已停止运行。"), std::string::npos) << Text(form->m_web);
    EXPECT_EQ(Uri(form->m_web), uri);
    // Our page shows; a load that it should not start would arrive now.
    gui::Pump(500);
    EXPECT_EQ(site->CountFor(StartPath), 2u);
    EXPECT_TRUE(form->Window().get_visible());

    // The user asks for the page again.
    gui::Focus(form->Window());
    ASSERT_TRUE(WaitLoadedAfter(form->m_web, [&] { ClickElement(form->m_web, "a"); }));
    EXPECT_EQ(site->CountFor(StartPath), 3u);
    EXPECT_EQ(Title(form->m_web), title);
    EXPECT_EQ(Uri(form->m_web), uri);
}

TEST_F(ReliabilityTest, AnEndThatTheProgramAskedForIsNoCrash) {
    StartPlaced();
    TerminationLog log(form->m_web->View());
    webkit_web_view_terminate_web_process(form->m_web->View());
    ASSERT_TRUE(gui::PumpUntil([&] { return !log.Reasons().empty(); }));
    EXPECT_EQ(log.Reasons(), std::vector{WEBKIT_WEB_PROCESS_TERMINATED_BY_API});
    // The end has been reported; a load that it should not start would arrive now.
    gui::Pump(500);
    EXPECT_EQ(site->CountFor(StartPath), 1u);
}

// ---------------------------------------------------------------------------------------------
// Servers that cannot be reached, hang up or never answer

TEST_F(ReliabilityTest, AStartServerThatIsClosedOrHangsUpStillPlacesTheWindowOverOurPage) {
    // Accepts connections and closes each at once, before any answer.
    sorvane::site::TroubledServer hangingUp(sorvane::site::TroubledServer::Behaviour::HangUp);
    const std::string hosts[] = {"127.0.0.3:" + std::to_string(ClosedPort()), hangingUp.HostPort()};
    for (const std::string& host : hosts) {
        SCOPED_TRACE(host);
        Start({host, site->HostPort(1)});
        ASSERT_TRUE(WaitPlacedAndLoaded());
        EXPECT_TRUE(gui::TakesInput(form->Window()));
        // Our own page in the place of the page, which the engine's words do not reach. It comes
        // after the failed load has completed.
        std::string text;
        EXPECT_TRUE(gui::PumpUntil([&] {
            text = Text(form->m_web);
            return text.find("无法打开此页面。") != std::string::npos;
        })) << text;
        EXPECT_EQ(text.find("Could not"), std::string::npos) << text;
        EXPECT_EQ(Uri(form->m_web), "http://" + host + StartPath);
    }
    EXPECT_GE(hangingUp.Connections(), 1u);
}

TEST_F(ReliabilityTest, AStartServerThatRefusesWithAnErrorStatusStillPlacesTheWindow) {
    site->SetStatus(StartPath, 503);
    StartPlaced();
    EXPECT_EQ(Title(form->m_web), "503 Service Unavailable");
}

TEST_F(ReliabilityTest, AStartPageThatNeverCompletesKeepsTheWindowUnseenButClosable) {
    site->SetHang(StartPath, true);
    const struct {
        const char* way;
        std::function<void(Gtk::Window&)> close;
    } cases[] = {
        {"Alt+F4",
         [](Gtk::Window& w) {
             gui::Focus(w);
             gui::PressKey(GDK_KEY_F4, GDK_KEY_Alt_L);
         }},
        {"the window menu",
         [](Gtk::Window& w) {
             gui::Focus(w);
             const int popups = gui::ViewablePopupCount();
             gui::PressKey(GDK_KEY_space, GDK_KEY_Alt_L);
             // The menu is up, and has taken the keyboard (some time after it showed): its grab
             // has taken the focus from the window.
             ASSERT_TRUE(gui::PumpUntil(
                 [&] { return gui::ViewablePopupCount() > popups && !w.has_toplevel_focus(); }));
             gui::PressKey(GDK_KEY_Up); // the last entry, Close
             gui::PressKey(GDK_KEY_Return);
         }},
        {"the window manager's close",
         [](Gtk::Window& w) { gui::AskWindowManagerToClose(w.gobj()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        const size_t held = site->CountFor(StartPath);
        Start();
        ASSERT_EQ(WaitForRequests(StartPath, held + 1), held + 1);
        ASSERT_TRUE(gui::WaitForGeometry(form->Window(), [](const gui::XGeometry& g) {
                        return g.viewable;
                    }).viewable);
        // Mapped, with its page asked for: a placement it should not make would come now.
        gui::WindowManagerRoundTrip();
        gui::Pump(300);
        ASSERT_TRUE(form->OutOfSight());
        EXPECT_EQ(gui::ServerOpacity(form->Window()), 0.0);
        EXPECT_FALSE(gui::TakesInput(form->Window()));
        int closed = 0;
        form->OnClosed = [&] { ++closed; };
        c.close(form->Window());
        EXPECT_TRUE(gui::PumpUntil([&] { return closed > 0; }));
        EXPECT_EQ(closed, 1);
        EXPECT_FALSE(form->Window().get_visible());
    }
}

TEST_F(ReliabilityTest, AnUnreachableSearchServerShowsTheErrorPageAndTheStripKeepsWorking) {
    const guint port = ClosedPort();
    const std::string searchHost = "127.0.0.3:" + std::to_string(port);
    Start({site->HostPort(0), searchHost});
    ASSERT_TRUE(WaitPlacedAndLoaded());
    const std::string startTitle = Title(form->m_web);
    // Our failure page has replaced the results view's document, unless that was marked as
    // seen, and has loaded. (A search made while it loads would cancel it, which the view
    // reports as one more failed load.)
    const auto errorPageShown = [&] {
        return gui::PumpUntil([&] {
            return !webkit_web_view_is_loading(form->m_web2->View()) &&
                   Script(form->m_web2, "typeof window.seen") == "undefined" &&
                   Text(form->m_web2).find("无法打开此页面。") != std::string::npos;
        });
    };

    form->Label2Click(form->Label2);
    ASSERT_TRUE(gui::PumpUntil([&] { return form->m_web2->View() != nullptr; }));
    const LoadFailures failed(form->m_web2->View());
    const int& failures = failed.count;
    const std::string first =
        "http://" + searchHost + ShopPath + "?cid=0&&sc=1heart&ec=5goldencrown";
    ASSERT_TRUE(gui::PumpUntil([&] { return failures == 1; })) << failures;
    EXPECT_TRUE(errorPageShown()) << Text(form->m_web2);
    Script(form->m_web2, "window.seen = true");
    EXPECT_EQ(Uri(form->m_web2), first);
    EXPECT_TRUE(form->Panel3->Visible());

    // The user types a keyword, narrows the range and tries again: another attempt.
    gui::Focus(form->Window());
    gui::ClickWidget(form->m_key->Widget());
    gui::TypeText("abc");
    form->m_ec->SetItemIndex(11);
    gui::ClickWidget(form->Button1->Widget());
    const std::string second = "http://" + searchHost + ShopPath + "?k=abc&&sc=1heart&ec=2crown";
    ASSERT_TRUE(gui::PumpUntil([&] { return failures == 2; })) << failures;
    EXPECT_TRUE(errorPageShown()) << Text(form->m_web2);
    EXPECT_EQ(Uri(form->m_web2), second);

    // The server comes back: the same button reaches it.
    sorvane::site::DemoSite back({"127.0.0.3"}, port);
    ASSERT_TRUE(WaitLoadedAfter(form->m_web2, [&] { gui::ClickWidget(form->Button1->Widget()); }));
    ASSERT_EQ(back.CountFor(ShopPath), 1u);
    EXPECT_EQ(back.RequestsFor(ShopPath)[0].query, "k=abc&&sc=1heart&ec=2crown");
    EXPECT_EQ(failures, 2);
    EXPECT_NE(Title(form->m_web2).find("店铺搜索：“abc”"), std::string::npos)
        << Title(form->m_web2);
    // The start view never noticed.
    EXPECT_EQ(Title(form->m_web), startTitle);
}

TEST_F(ReliabilityTest, ASearchServerThatNeverAnswersFreezesNothing) {
    StartPlaced();
    site->SetHang(ShopPath, true);
    form->Label2Click(form->Label2);
    ASSERT_EQ(WaitForRequests(ShopPath, 1), 1u);
    gui::Focus(form->Window());
    gui::ClickWidget(form->m_key->Widget());
    gui::TypeText("x y");
    EXPECT_EQ(form->m_key->Text(), "x y");
    gui::ClickWidget(form->Button1->Widget());
    ASSERT_EQ(WaitForRequests(ShopPath, 2), 2u);
    EXPECT_EQ(site->RequestsFor(ShopPath)[1].query, "k=x%20y&&sc=1heart&ec=5goldencrown");
    // Once the server answers, the latest search shows.
    // The answer to the held one may still be loading, so the search's own page is told by what
    // it says.
    site->SetHang(ShopPath, false);
    site->ReleaseHung(503);
    gui::ClickWidget(form->Button1->Widget());
    ASSERT_EQ(WaitForRequests(ShopPath, 3), 3u);
    EXPECT_TRUE(gui::PumpUntil([&] {
        return !webkit_web_view_is_loading(form->m_web2->View()) &&
               Title(form->m_web2).find("店铺搜索：“x y”") != std::string::npos;
    })) << Title(form->m_web2);
}

// ---------------------------------------------------------------------------------------------
// Links out of the window

TEST(ExternalLinks, OnlyTheWebsOwnSchemesGoToTheDesktopBrowser) {
    const struct {
        const char* uri;
        bool allowed;
    } cases[] = {
        {"http://127.0.0.1/a", true},
        {"https://127.0.0.1/a?b#c", true},
        {"HTTP://127.0.0.1/", true},
        {"HtTpS://127.0.0.1/", true},
        {"file:///etc/passwd", false},
        {"FILE:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"JavaScript:alert(1)", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"blob:http://127.0.0.1/0f1e", false},
        {"about:blank", false},
        {"view-source:http://127.0.0.1/", false},
        {"ftp://127.0.0.1/", false},
        {"mailto:someone@127.0.0.1", false},
        {"tel:+100", false},
        {"ghelp:help", false},
        {"httpx://127.0.0.1/", false},
        {"http+unix://127.0.0.1/", false},
        {"https-evil://127.0.0.1/", false},
        {" http://127.0.0.1/", false}, // no scheme: a blank cannot start one
        {"//127.0.0.1/", false},
        {"/index2.html", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsExternalLinkAllowed(c.uri), c.allowed) << '"' << c.uri << '"';
}

// Sees what a page sends to the desktop's browser instead of starting one.
class DesktopBrowserStandIn {
public:
    explicit DesktopBrowserStandIn(std::function<void(GtkWindow*, const std::string&)> open)
        : m_saved(std::exchange(OpenInDesktopBrowser, std::move(open))) {}
    ~DesktopBrowserStandIn() { OpenInDesktopBrowser = m_saved; }

private:
    std::function<void(GtkWindow*, const std::string&)> m_saved;
};

TEST_F(ReliabilityTest, PagesSendOnlyHttpAndHttpsAddressesToTheDesktopBrowser) {
    const gui::ExpectWarning refused("outside the window");
    const std::string origin = site->Url(0, "");
    const std::string port = std::to_string(site->Port());
    // Each address once as a link for a new window and once through window.open on a click.
    const std::vector<std::string> targets = {
        "http://127.0.0.2:" + port + "/one",
        "https://127.0.0.2:" + port + "/two",
        "/item?id=3", // relative: the page's own http
        "file:///etc/hostname",
        "javascript:document.title='ran'",
        "data:text/html,<title>ran</title>",
        "about:blank",
        "view-source:" + origin + "/item?id=4",
        "ftp://127.0.0.2:" + port + "/file",
        "mailto:someone@127.0.0.1",
        "tel:+100",
    };
    std::string page = "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Links</title>"
                       "<style>body{margin:4px;font:13px sans-serif}td{height:24px;padding:0 8px}"
                       "</style><script>const clicks = []; addEventListener('click', e => "
                       "clicks.push(e.target.id), true);</script></head><body><table>";
    for (size_t i = 0; i < targets.size(); ++i) {
        gchar* html = g_markup_escape_text(targets[i].c_str(), -1);
        gchar* js = g_strescape(targets[i].c_str(), nullptr);
        gchar* jsHtml = g_markup_escape_text(js, -1);
        page += "<tr><td><a id='a" + std::to_string(i) + "' target='_blank' href='" + html +
                "'>link " + std::to_string(i) + "</a></td><td><button id='b" + std::to_string(i) +
                "' onclick='window.open(&quot;" + jsHtml + "&quot;)'>open " + std::to_string(i) +
                "</button></td></tr>";
        g_free(html);
        g_free(js);
        g_free(jsHtml);
    }
    page += "<tr><td><button id='blob' onclick=\"window.open(URL.createObjectURL(new "
            "Blob(['<title>ran</title>'], {type: 'text/html'})))\">blob</button></td>"
            "<td><a id='here' href='file:///etc/hostname'>here</a></td></tr></table></body></html>";
    site->SetPage(StartPath, "text/html; charset=utf-8", page);

    std::vector<std::string> opened;
    const DesktopBrowserStandIn standIn(
        [&](GtkWindow*, const std::string& uri) { opened.push_back(uri); });
    StartPlaced();
    const std::string uri = Uri(form->m_web);
    gui::Focus(form->Window());
    const size_t windows = Gtk::Window::list_toplevels().size();

    std::vector<std::string> ids;
    for (size_t i = 0; i < targets.size(); ++i)
        for (std::string kind : {"a", "b"})
            ids.push_back(kind.append(std::to_string(i)));
    ids.push_back("blob");
    ids.push_back("here");
    // Every click reaches the page, each one after the page has had the one before.
    std::string clicked;
    for (const std::string& id : ids) {
        ClickElement(form->m_web, "#" + id);
        if (!clicked.empty())
            clicked += ',';
        clicked += id;
        ASSERT_EQ(gui::WaitForScript(form->m_web->View(), "clicks.join()", clicked), clicked);
    }

    const std::string item = origin + "/item?id=3";
    const std::string one = "http://127.0.0.2:" + port + "/one",
                      two = "https://127.0.0.2:" + port + "/two";
    const std::vector<std::string> allowed = {one, one, two, two, item, item};
    gui::PumpUntil([&] { return opened.size() >= allowed.size(); });
    // The page has had every click and the allowed addresses have gone out; anything else that
    // the clicks would open or load would come now.
    gui::Pump(300);
    EXPECT_EQ(opened, allowed);
    // Nothing opened inside the program, and the page is where it was, untouched by any script.
    EXPECT_EQ(Gtk::Window::list_toplevels().size(), windows);
    EXPECT_EQ(Uri(form->m_web), uri);
    EXPECT_EQ(Title(form->m_web), "Links");
    EXPECT_EQ(site->CountFor("/item"), 0u);
}

// ---------------------------------------------------------------------------------------------
// The engine's own defences

TEST_F(ReliabilityTest, TheEngineIsSandboxedRejectsBadCertificatesAndOffersPagesNoHandlers) {
    StartPlaced();
    Shop();
    for (TWebBrowser* browser : {static_cast<TWebBrowser*>(form->m_web), form->m_web2}) {
        SCOPED_TRACE(browser->Name());
        WebKitWebContext* context = webkit_web_view_get_context(browser->View());
        EXPECT_TRUE(webkit_web_context_get_sandbox_enabled(context));
        EXPECT_EQ(webkit_website_data_manager_get_tls_errors_policy(
                      webkit_web_view_get_website_data_manager(browser->View())),
                  WEBKIT_TLS_ERRORS_POLICY_FAIL);
        // The page would find script message handlers under window.webkit.
        EXPECT_EQ(Script(browser, "typeof window.webkit"), "undefined");
    }
    // Every web process runs inside the sandbox's own processes.
    const std::map<pid_t, ProcessInfo> all = Processes();
    const std::map<pid_t, long long> web = WebProcesses();
    EXPECT_GE(web.size(), 2u);
    for (const auto& [pid, ticks] : web)
        EXPECT_EQ(all.at(all.at(pid).parent).name, "bwrap") << pid;
}

} // namespace
