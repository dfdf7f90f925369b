// Pages that fail the window: start pages that never complete, servers that are gone while the
// network comes and goes, web processes that hang or keep dying. Real input under a window
// manager, against the demo site.

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gdk/gdkkeysyms.h>

#include "tests/gui/PageSupport.h"
#include "tests/gui/WebProcesses.h"
#include "tests/gui/WindowFixture.h"

using namespace sorvane::ui;

namespace {

using gui::ClickElement;
using gui::ClickInView;
using gui::ClosedPort;
using gui::Script;
using gui::Text;
using gui::Title;
using gui::Uri;

// ---------------------------------------------------------------------------------------------
// A network that the test takes away and gives back. GIO chooses the process's network monitor
// among the implementations of its extension point, the highest priority first (the system's
// netlink and NetworkManager monitors among them); this one goes in above them before anything
// asks, so the program gets it from g_network_monitor_get_default() like any other.

struct StandInMonitor {
    GObject parent;
    gboolean available;
};
struct StandInMonitorClass {
    GObjectClass parent_class;
};

GType stand_in_monitor_get_type();
void stand_in_monitor_iface_init(GNetworkMonitorInterface* iface);

void stand_in_initable_init(GInitableIface* iface) {
    iface->init = [](GInitable*, GCancellable*, GError**) -> gboolean { return TRUE; };
}

G_DEFINE_TYPE_WITH_CODE(StandInMonitor, stand_in_monitor, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_INITABLE, stand_in_initable_init)
                            G_IMPLEMENT_INTERFACE(G_TYPE_NETWORK_MONITOR,
                                                  stand_in_monitor_iface_init))

enum { PROP_AVAILABLE = 1, PROP_METERED, PROP_CONNECTIVITY };

void stand_in_monitor_init(StandInMonitor* self) {
    self->available = TRUE;
}

void StandInGetProperty(GObject* object, guint id, GValue* value, GParamSpec*) {
    auto* self = G_TYPE_CHECK_INSTANCE_CAST(object, stand_in_monitor_get_type(), StandInMonitor);
    if (id == PROP_AVAILABLE)
        g_value_set_boolean(value, self->available);
    else if (id == PROP_METERED)
        g_value_set_boolean(value, FALSE);
    else
        g_value_set_enum(value, self->available ? G_NETWORK_CONNECTIVITY_FULL
                                                : G_NETWORK_CONNECTIVITY_LOCAL);
}

void stand_in_monitor_class_init(StandInMonitorClass* klass) {
    G_OBJECT_CLASS(klass)->get_property = StandInGetProperty;
    g_object_class_override_property(G_OBJECT_CLASS(klass), PROP_AVAILABLE, "network-available");
    g_object_class_override_property(G_OBJECT_CLASS(klass), PROP_METERED, "network-metered");
    g_object_class_override_property(G_OBJECT_CLASS(klass), PROP_CONNECTIVITY, "connectivity");
}

void stand_in_monitor_iface_init(GNetworkMonitorInterface* iface) {
    iface->can_reach = [](GNetworkMonitor*, GSocketConnectable*, GCancellable*,
                          GError**) -> gboolean {
        return TRUE; // loopback is always there
    };
}

// The network as the stand-in reports it; each change is announced as the system's would be.
void SetNetwork(bool available) {
    auto* monitor = G_TYPE_CHECK_INSTANCE_CAST(g_network_monitor_get_default(),
                                               stand_in_monitor_get_type(), StandInMonitor);
    const bool changed = monitor->available != available;
    monitor->available = available;
    if (changed)
        g_object_notify(G_OBJECT(monitor), "network-available");
    g_signal_emit_by_name(monitor, "network-changed", gboolean(available));
}

// The classes of the widgets inside a view, its own included: the engine puts its dialogs there.
std::vector<std::string> Children(TWebBrowser* browser) {
    std::vector<std::string> children;
    gtk_container_forall(
        GTK_CONTAINER(browser->View()),
        [](GtkWidget* child, gpointer list) {
            static_cast<std::vector<std::string>*>(list)->push_back(G_OBJECT_TYPE_NAME(child));
        },
        &children);
    return children;
}

// ---------------------------------------------------------------------------------------------

class FailingTest : public WindowTest {
protected:
    static void SetUpTestSuite() {
        WindowTest::SetUpTestSuite();
        g_vfs_get_default(); // GIO sets up its extension points on first use
        g_io_extension_point_implement(G_NETWORK_MONITOR_EXTENSION_POINT_NAME,
                                       stand_in_monitor_get_type(), "sorvane-stand-in", 1000);
        // The web processes that the tests end leave no core files behind.
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
    }
    void SetUp() override {
        ASSERT_EQ(G_OBJECT_TYPE(g_network_monitor_get_default()), stand_in_monitor_get_type())
            << G_OBJECT_TYPE_NAME(g_network_monitor_get_default());
        SetNetwork(true);
    }
};

// ---------------------------------------------------------------------------------------------
// A start page that cannot be opened

TEST_F(FailingTest, AFailedStartPageShowsOurPageWhoseLinkLoadsItAgain) {
    const guint port = ClosedPort();
    const std::string host = "127.0.0.3:" + std::to_string(port);
    const std::string uri = "http://" + host + StartPath;
    Start({host, site->HostPort(1)});
    ASSERT_TRUE(WaitPlacedAndLoaded());
    ASSERT_TRUE(gui::PumpUntil([&] { return Title(form->m_web) == "无法打开页面"; }, 5000))
        << Title(form->m_web);
    const std::string text = Text(form->m_web);
    EXPECT_NE(text.find("无法打开此页面。"), std::string::npos) << text;
    EXPECT_NE(text.find(uri), std::string::npos) << text;
    EXPECT_NE(text.find("重新载入"), std::string::npos) << text;
    EXPECT_EQ(Script(form->m_web, "document.documentElement.lang"), "zh-CN");
    EXPECT_EQ(Uri(form->m_web), uri);

    // Still no reload key in the start view; the link is the way back.
    gui::Focus(form->Window());
    ClickInView(form->m_web);
    sorvane::site::DemoSite back({"127.0.0.3"}, port);
    gui::PressKey(GDK_KEY_F5);
    gui::Pump(1000);
    EXPECT_EQ(back.CountFor(StartPath), 0u);
    // Waits for the load that the link starts: right after the click the view may not be
    // loading yet, and the old page would be read.
    ASSERT_TRUE(WaitLoadedAfter(form->m_web, [&] { ClickElement(form->m_web, "a"); }));
    EXPECT_EQ(back.CountFor(StartPath), 1u);
    EXPECT_EQ(Uri(form->m_web), uri);
    EXPECT_NE(Title(form->m_web), "无法打开页面");
    EXPECT_NE(Script(form->m_web, "document.getElementById('q') ? 'start' : ''"), "")
        << Text(form->m_web);
}

TEST_F(FailingTest, AFailedOrHungSearchIsSentAgainByTheLinkOfOurPageOrByF5) {
    const struct {
        const char* what;
        bool hangs;  // the first search is held without an answer instead of refused
        bool byLink; // retried by the link of our page, not by F5
    } cases[] = {
        {"refused, F5", false, false},
        {"refused, the link", false, true},
        {"a first search that hangs, F5", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const guint port = ClosedPort();
        const std::string searchHost = "127.0.0.3:" + std::to_string(port);
        std::unique_ptr<sorvane::site::DemoSite> back;
        if (c.hangs) {
            back = std::make_unique<sorvane::site::DemoSite>(std::vector<std::string>{"127.0.0.3"},
                                                             port);
            back->SetHang(ShopPath, true);
        }
        Start({site->HostPort(0), searchHost});
        ASSERT_TRUE(WaitPlacedAndLoaded());
        form->m_key->SetText("手机");
        form->Label2Click(form->Label2);
        // The click and the key below go where the shop layout puts the view.
        Settled();
        const std::string query = "k=%E6%89%8B%E6%9C%BA&&sc=1heart&ec=5goldencrown";
        const std::string search = "http://" + searchHost + ShopPath + "?" + query;
        if (c.hangs) {
            ASSERT_TRUE(gui::PumpUntil([&] { return back->CountFor(ShopPath) == 1; }));
            back->SetHang(ShopPath, false);
        } else {
            // Our page in the program's language says why, instead of the engine's words.
            ASSERT_TRUE(gui::PumpUntil([&] { return Title(form->m_web2) == "无法打开页面"; }))
                << Text(form->m_web2);
            const std::string text = Text(form->m_web2);
            EXPECT_NE(text.find("无法打开此页面。"), std::string::npos) << text;
            EXPECT_NE(text.find("服务器拒绝了连接"), std::string::npos) << text;
            EXPECT_NE(text.find(search), std::string::npos) << text;
            EXPECT_EQ(text.find("Could not"), std::string::npos) << text;
            EXPECT_EQ(Script(form->m_web2, "document.documentElement.lang"), "zh-CN");
            EXPECT_EQ(Uri(form->m_web2), search);
            back = std::make_unique<sorvane::site::DemoSite>(std::vector<std::string>{"127.0.0.3"},
                                                             port);
        }
        const size_t sent = back->CountFor(ShopPath);
        gui::Focus(form->Window());
        if (c.byLink) {
            ClickElement(form->m_web2, "a");
        } else {
            ClickInView(form->m_web2);
            gui::PressKey(GDK_KEY_F5);
        }
        ASSERT_TRUE(gui::PumpUntil([&] { return back->CountFor(ShopPath) == sent + 1; }));
        EXPECT_EQ(back->RequestsFor(ShopPath).back().query, query);
        ASSERT_TRUE(gui::PumpUntil([&] {
            return !webkit_web_view_is_loading(form->m_web2->View()) &&
                   Title(form->m_web2).find("店铺搜索：“手机”") != std::string::npos;
        })) << Title(form->m_web2);
        form.reset();
    }
}

TEST_F(FailingTest, AStartPageThatFailedLoadsAgainByItselfWhenTheNetworkComesBack) {
    const guint port = ClosedPort();
    const std::string host = "127.0.0.3:" + std::to_string(port);
    SetNetwork(false);
    Start({host, site->HostPort(1)});
    ASSERT_TRUE(WaitPlacedAndLoaded());
    ASSERT_TRUE(gui::PumpUntil([&] { return Title(form->m_web) == "无法打开页面"; }, 5000));

    sorvane::site::DemoSite back({"127.0.0.3"}, port);
    // A change that leaves the network gone brings nothing back.
    SetNetwork(false);
    gui::Pump(1000);
    EXPECT_EQ(back.CountFor(StartPath), 0u);

    SetNetwork(true);
    ASSERT_TRUE(gui::PumpUntil([&] { return back.CountFor(StartPath) == 1; }));
    ASSERT_TRUE(WaitLoaded(form->m_web));
    EXPECT_EQ(Uri(form->m_web), "http://" + host + StartPath);
    EXPECT_NE(Title(form->m_web), "无法打开页面");

    // A page that did not fail stays as it is when the network goes and comes back.
    SetNetwork(false);
    SetNetwork(true);
    gui::Pump(1000);
    EXPECT_EQ(back.CountFor(StartPath), 1u);
}

TEST_F(FailingTest, ARetryAfterARedirectThatFailedAsksForTheStartPageAgain) {
    const struct {
        const char* what;
        bool networkGone; // retried when it comes back, not by the link of our page
    } cases[] = {
        {"the link of our page", false},
        {"the network coming back", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The start server sends the view on to a secure address that fails, as a sign-in
        // portal does.
        site = std::make_unique<sorvane::site::DemoSite>();
        const std::string secure = "https://127.0.0.3:" + std::to_string(ClosedPort()) + "/login";
        site->SetStatus(StartPath, 302);
        site->AddHeader(StartPath, "Location", secure);
        SetNetwork(!c.networkGone);
        StartPlaced();
        ASSERT_TRUE(gui::PumpUntil([&] { return Title(form->m_web) == "无法打开页面"; }));
        EXPECT_NE(Text(form->m_web).find(secure), std::string::npos) << Text(form->m_web);
        EXPECT_EQ(Uri(form->m_web), site->Url(0, StartPath));

        // The start server answers now (its answer keeps the address, which a page ignores).
        site->SetStatus(StartPath, 0);
        ASSERT_TRUE(WaitLoadedAfter(form->m_web, [&] {
            if (c.networkGone)
                SetNetwork(true);
            else
                ClickElement(form->m_web, "a");
        }));
        EXPECT_EQ(site->CountFor(StartPath), 2u);
        EXPECT_EQ(Uri(form->m_web), site->Url(0, StartPath));
        EXPECT_NE(Script(form->m_web, "document.getElementById('q') ? 'start' : ''"), "")
            << Text(form->m_web);
        form.reset();
        gui::XRoundTrip();
    }
}

TEST_F(FailingTest, AStartPageThatFailsWhileTheNetworkIsThereWaitsForTheUser) {
    const guint port = ClosedPort();
    Start({"127.0.0.3:" + std::to_string(port), site->HostPort(1)});
    ASSERT_TRUE(WaitPlacedAndLoaded());
    ASSERT_TRUE(gui::PumpUntil([&] { return Title(form->m_web) == "无法打开页面"; }, 5000));
    sorvane::site::DemoSite back({"127.0.0.3"}, port);
    // Another route comes and goes, and the network was there all along.
    SetNetwork(true);
    gui::Pump(1000);
    EXPECT_EQ(back.CountFor(StartPath), 0u);
    EXPECT_EQ(Title(form->m_web), "无法打开页面");
}

// ---------------------------------------------------------------------------------------------
// A web process that hangs

// A page that completes and then spins for ever. Its last request, answered before the loop
// begins, tells the test that the loop has begun.
constexpr const char* SpinningPage =
    "<!DOCTYPE html><html><head><meta charset='utf-8'><title>spinning</title><script>"
    "onload = () => setTimeout(() => { const r = new XMLHttpRequest(); "
    "r.open('GET', '/spinning', false); r.send(); while (true) {} }, 50);</script></head>"
    "<body style='height:2000px'>spinning</body></html>";
constexpr const char* SpinningMarkPath = "/spinning";

TEST_F(FailingTest, ANavigationInAViewWhoseWebProcessHangsEndsThatProcessAndGoesThrough) {
    const struct {
        const char* what;
        bool startView;
        bool nudge; // the user tries the frozen page first, until the engine gives up on it
    } cases[] = {
        {"a search at once", false, false},
        {"a search after the engine found the page frozen", false, true},
        {"the start view", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const char* path = c.startView ? StartPath : ShopPath;
        site->SetPage(path, "text/html; charset=utf-8", SpinningPage);
        site->SetPage(SpinningMarkPath, "text/plain", "");
        const size_t spins = site->CountFor(SpinningMarkPath);
        StartPlaced();
        if (!c.startView) {
            ASSERT_NO_FATAL_FAILURE(Shop());
        }
        TWebBrowser* hung = c.startView ? static_cast<TWebBrowser*>(form->m_web) : form->m_web2;
        TWebBrowser* other = c.startView ? form->m_web2 : static_cast<TWebBrowser*>(form->m_web);
        ASSERT_TRUE(WaitLoaded(hung));
        ASSERT_EQ(WaitForRequests(SpinningMarkPath, spins + 1), spins + 1);
        site->RemovePage(path);
        gui::TerminationLog log(hung->View());
        const std::string otherUri = other->View() ? Uri(other) : "";
        const size_t requests = site->CountFor(path);
        gui::Focus(form->Window());
        if (c.nudge) {
            ClickInView(hung);
            gui::PressKey(GDK_KEY_Down);
            ASSERT_TRUE(gui::PumpUntil(
                [&] { return !webkit_web_view_get_is_web_process_responsive(hung->View()); }));
        }

        if (c.startView)
            form->m_web->Navigate(form->StartPageUrl());
        else
            gui::ClickWidget(form->Button1->Widget());
        ASSERT_EQ(WaitForRequests(path, requests + 1), requests + 1);
        ASSERT_TRUE(WaitLoaded(hung));
        EXPECT_NE(Title(hung), "spinning");
        EXPECT_NE(Title(hung), "页面已停止运行");
        EXPECT_TRUE(webkit_web_view_get_is_web_process_responsive(hung->View()));
        // The program ended the process; nothing died on its own, and nothing else was touched.
        EXPECT_EQ(log.Reasons(), std::vector{WEBKIT_WEB_PROCESS_TERMINATED_BY_API});
        if (other->View()) {
            EXPECT_EQ(Uri(other), otherUri);
        }
        form.reset();
    }
}

// ---------------------------------------------------------------------------------------------
// A web process that keeps dying

TEST_F(FailingTest, AfterAWebProcessDiesItsPageLoadsOnceUntilTheUserActsInTheViewAgain) {
    const gui::ExpectWebProcessEnds ended;
    StartPlaced();
    ASSERT_NO_FATAL_FAILURE(Shop());
    TWebBrowser* view = form->m_web2;
    gui::TerminationLog log(view->View());
    const std::string uri = Uri(view), title = Title(view);
    // Ends the view's process as a page that crashes it would, and waits for what follows.
    auto die = [&](bool reloads) {
        const size_t requests = site->CountFor(ShopPath), deaths = log.Reasons().size();
        ASSERT_TRUE(gui::KillWebProcess(view->View(), SIGKILL));
        ASSERT_TRUE(gui::PumpUntil([&] { return log.Reasons().size() == deaths + 1; }));
        ASSERT_TRUE(WaitLoaded(view));
        if (reloads) {
            ASSERT_EQ(WaitForRequests(ShopPath, requests + 1), requests + 1);
            ASSERT_TRUE(WaitLoaded(view));
            EXPECT_EQ(Title(view), title);
        } else {
            ASSERT_TRUE(gui::PumpUntil([&] { return Title(view) == "页面已停止运行"; }, 5000));
            gui::Pump(1000);
            EXPECT_EQ(site->CountFor(ShopPath), requests);
        }
        EXPECT_EQ(Uri(view), uri);
    };
    const struct {
        const char* what;
        std::function<void()> act;
    } acts[] = {
        {"a click in the view", [&] { ClickInView(view); }},
        {"a key in the view", [&] { gui::PressKey(GDK_KEY_Down); }},
        {"a search",
         [&] {
             const size_t requests = site->CountFor(ShopPath);
             gui::ClickWidget(form->Button1->Widget());
             ASSERT_EQ(WaitForRequests(ShopPath, requests + 1), requests + 1);
             ASSERT_TRUE(WaitLoaded(view));
         }},
        {"a switch of mode and back",
         [&] {
             gui::ClickWidget(form->Label1->Widget());
             ASSERT_TRUE(gui::PumpUntil([&] { return form->Panel2->Visible(); }));
             gui::ClickWidget(form->Label2->Widget());
             ASSERT_TRUE(gui::PumpUntil([&] { return form->Panel3->Visible(); }));
         }},
    };
    gui::Focus(form->Window());
    die(true);
    die(false);
    for (const auto& a : acts) {
        SCOPED_TRACE(a.what);
        // The page of our own offers the way back.
        const size_t requests = site->CountFor(ShopPath);
        ClickElement(view, "a");
        ASSERT_EQ(WaitForRequests(ShopPath, requests + 1), requests + 1);
        ASSERT_TRUE(WaitLoaded(view));
        die(true);
        a.act();
        die(true);
        die(false);
    }
}

// ---------------------------------------------------------------------------------------------
// A start page that never completes

// The wait the tests give the window; the program's own is longer.
constexpr unsigned ShortWait = 4000;

std::string BigPage(size_t bytes) {
    std::string page = "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Big</title>"
                       "</head><body>";
    const std::string paragraph = "<p>" + std::string(1000, 'x') + "</p>\n";
    while (page.size() < bytes)
        page += paragraph;
    return page + "<p id='end'>end</p></body></html>";
}

TEST_F(FailingTest, AStartPageThatDoesNotCompleteIsPlacedAfterTheWaitAndGoesOnLoadingInView) {
    const struct {
        const char* what;
        std::function<void(sorvane::site::DemoSite&)> serve;
        // What the page does in view after the placement, up to its completion if it has one.
        std::function<void(TForm1&, sorvane::site::DemoSite&)> goesOn;
    } cases[] = {
        {"a Basic challenge",
         [](sorvane::site::DemoSite& site) {
             site.SetStatus(StartPath, 401);
             site.AddHeader(StartPath, "WWW-Authenticate", "Basic realm=\"Sorvane\"");
         },
         [](TForm1& form, sorvane::site::DemoSite& site) {
             // The engine asks for a name and password in the view, and the user signs in.
             ASSERT_TRUE(gui::PumpUntil([&] {
                 const std::vector<std::string> children = Children(form.m_web);
                 return std::find(children.begin(), children.end(), "WebKitAuthenticationDialog") !=
                        children.end();
             }));
             EXPECT_EQ(site.CountFor(StartPath), 1u);
             site.SetStatus(StartPath, 0);
             gui::TypeText("demo");
             gui::PressKey(GDK_KEY_Tab);
             gui::TypeText("secret");
             gui::PressKey(GDK_KEY_Return);
             EXPECT_TRUE(gui::PumpUntil([&] { return site.CountFor(StartPath) == 2; }));
         }},
        {"a trickle",
         [](sorvane::site::DemoSite& site) {
             // The engine holds back the first 512 bytes of an answer to look at them; the
             // start of this one is longer, so that each byte after it shows.
             site.SetPage(StartPath, "text/html; charset=utf-8",
                          "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Trickle"
                          "</title></head><body><!--" +
                              std::string(1024, ' ') + "--><p id='p'>");
             site.SetTrickle(StartPath, true);
         },
         [](TForm1& form, sorvane::site::DemoSite&) {
             // More of it arrives in view; it never ends.
             const size_t seen = Text(form.m_web).size();
             ASSERT_TRUE(gui::PumpUntil([&] { return Text(form.m_web).size() >= seen + 2; }));
             EXPECT_TRUE(webkit_web_view_is_loading(form.m_web->View()));
         }},
        {"a page of 50 MB",
         [](sorvane::site::DemoSite& site) {
             site.SetPage(StartPath, "text/html; charset=utf-8", BigPage(50u << 20));
         },
         [](TForm1&, sorvane::site::DemoSite&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        site = std::make_unique<sorvane::site::DemoSite>();
        c.serve(*site);
        Start({site->HostPort(0), site->HostPort(1)}, ShortWait);
        // Unseen at its stored start while it waits.
        EXPECT_TRUE(form->OutOfSight());
        EXPECT_EQ(gui::ServerOpacity(form->Window()), 0.0);
        EXPECT_FALSE(gui::TakesInput(form->Window()));
        ASSERT_EQ(WaitForRequests(StartPath, 1), 1u);

        ASSERT_TRUE(WaitPlaced());
        EXPECT_TRUE(webkit_web_view_is_loading(form->m_web->View()));
        const gui::XGeometry placed = gui::ServerGeometry(form->Window());
        EXPECT_EQ(placed.x, 17);
        EXPECT_EQ(placed.y, 31);
        EXPECT_EQ(placed.height, 685);
        EXPECT_EQ(gui::ServerOpacity(form->Window()), 1.0);
        EXPECT_TRUE(gui::TakesInput(form->Window()));
        EXPECT_EQ(form->Panel2->Align(), alClient);

        // The user moves the window; the page's own completion, when it comes, leaves it there.
        // A busy engine slows the window manager's move down: the drag goes on until it follows.
        const auto moved = [&] { return form->Left() == 77 && form->Top() == 71; };
        gui::Drag(placed.x + 200, placed.y + 12, placed.x + 260, placed.y + 52, moved);
        ASSERT_TRUE(gui::PumpUntil(moved)) << form->Left() << ", " << form->Top();
        gui::Focus(form->Window());
        c.goesOn(*form, *site);
        if (!site->TrickleCount()) {
            // The 50 MB page takes a while on two busy cores.
            ASSERT_TRUE(WaitLoaded(form->m_web, 120000));
            gui::Pump(200);
        }
        const gui::XGeometry after = gui::ServerGeometry(form->Window());
        EXPECT_EQ(after.x, 77);
        EXPECT_EQ(after.y, 71);
        EXPECT_EQ(after.width, 989);
        form.reset();
    }
}

// ---------------------------------------------------------------------------------------------
// What pages may not have

// (A camera cannot be asked for here: with no device the engine refuses before any permission.)
TEST_F(FailingTest, PagesAreRefusedLocationNotificationsAndTheClipboardWithoutAsking) {
    site->SetPage(StartPath, "text/html; charset=utf-8", R"page(<!DOCTYPE html><html><head>
<meta charset="utf-8"><title>Asking</title><script>
const answers = {};
function ask() {
  navigator.geolocation.getCurrentPosition(() => answers.location = 'granted',
                                           e => answers.location = 'refused ' + e.code);
  (window.Notification ? Notification.requestPermission() : Promise.resolve('none'))
      .then(p => answers.notifications = p);
  (navigator.clipboard ? navigator.clipboard.readText() : Promise.reject({name: 'none'}))
      .then(() => answers.clipboard = 'granted', e => answers.clipboard = 'refused ' + e.name);
}
</script></head><body><button id="ask" onclick="ask()">ask</button></body></html>)page");
    StartPlaced();
    const int popups = gui::ViewablePopupCount();
    const size_t windows = Gtk::Window::list_toplevels().size();
    const std::vector<std::string> children = Children(form->m_web);
    gui::Focus(form->Window());
    ClickElement(form->m_web, "#ask");
    ASSERT_TRUE(gui::PumpUntil(
        [&] { return Script(form->m_web, "Object.keys(answers).length") == "3"; }, 10000))
        << Script(form->m_web, "JSON.stringify(answers)");
    EXPECT_EQ(Script(form->m_web, "answers.location"), "refused 1");
    EXPECT_EQ(Script(form->m_web, "answers.notifications"), "denied");
    EXPECT_EQ(Script(form->m_web, "answers.clipboard").rfind("refused", 0), 0u);
    // Nothing was shown to ask the user.
    EXPECT_EQ(gui::ViewablePopupCount(), popups);
    EXPECT_EQ(Gtk::Window::list_toplevels().size(), windows);
    EXPECT_EQ(Children(form->m_web), children);
}

TEST_F(FailingTest, NeitherViewGoesToAFileOrDataAddressAtTheTop) {
    const char* page =
        "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Here</title><script>"
        "const clicks = []; addEventListener('click', e => clicks.push(e.target.id), true);"
        "</script></head><body>"
        "<p><a id='file' href='file:///etc/hostname'>file</a></p>"
        "<p><a id='data' href='data:text/html,<title>taken</title>'>data</a></p>"
        "<p><button id='script' onclick=\"location = 'data:text/html,<title>taken</title>'\">"
        "script</button></p></body></html>";
    site->SetPage(StartPath, "text/html; charset=utf-8", page);
    site->SetPage(ShopPath, "text/html; charset=utf-8", page);
    auto staysOnThePage = [&](TWebBrowser* view) {
        SCOPED_TRACE(view->Name());
        const std::string uri = Uri(view);
        for (const char* what : {"file", "data", "script"}) {
            SCOPED_TRACE(what);
            ClickElement(view, std::string("#") + what);
            // Once the click has reached the page, a navigation gets its chance.
            ASSERT_TRUE(gui::PumpUntil([&] { return Script(view, "clicks.at(-1)") == what; }));
            gui::Pump(700);
            ASSERT_TRUE(WaitLoaded(view));
            EXPECT_EQ(Title(view), "Here");
            EXPECT_EQ(Uri(view), uri);
        }
    };
    StartPlaced();
    gui::Focus(form->Window());
    staysOnThePage(form->m_web);
    ASSERT_NO_FATAL_FAILURE(Shop());
    // The window takes the mode's size before anything in it is clicked.
    ASSERT_TRUE(
        gui::PumpUntil([&] { return gui::ServerGeometry(form->Window()).width == ShopModeWidth; }));
    staysOnThePage(form->m_web2);
}

} // namespace
