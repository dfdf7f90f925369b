// The window on a real network: servers that stall, reset, hang up or answer late, names that
// do not resolve, a certificate that nobody trusts, and a proxy that is gone. Real input under a
// window manager, against the demo site and troubled servers of the test's own on loopback.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gdk/gdkkeysyms.h>

#include "browser/LoadRecovery.h"
#include "tests/gui/PageSupport.h"
#include "tests/gui/WindowFixture.h"
#include "tools/site/TroubledServer.h"

using namespace sorvane::ui;

namespace {

using gui::ClickElement;
using gui::ClosedPort;
using gui::Script;
using gui::Text;
using gui::Title;
using gui::Uri;
using sorvane::site::DemoSite;
using sorvane::site::TroubledServer;
using Behaviour = TroubledServer::Behaviour;

// The wait for data that the tests give a load; the program's own is longer.
constexpr unsigned ShortNoDataLimit = 2;

// Our page for a failed load, loaded in the view, with its text.
bool ShowsOurFailurePage(TWebBrowser* browser, std::string& text) {
    return gui::PumpUntil([&] {
        if (webkit_web_view_is_loading(browser->View()) || Title(browser) != "无法打开页面")
            return false;
        text = Text(browser);
        return true;
    });
}

// Whether the pointer over the window is the desktop's busy one ("progress").
bool ShowsProgress(GdkWindow* window) {
    if (!window)
        return false;
    // GDK keeps one cursor for each name and display, the engine's own included.
    GdkCursor* progress = gdk_cursor_new_from_name(gdk_window_get_display(window), "progress");
    const bool shows = progress && gdk_window_get_cursor(window) == progress;
    g_clear_object(&progress);
    return shows;
}

class NetworkTest : public WindowTest {
protected:
    void SetUp() override { NoDataLimit = ShortNoDataLimit; }
    void TearDown() override {
        WindowTest::TearDown();
        NoDataLimit = 30;
    }
    // Seconds from the window's creation to its first placement.
    double SecondsToPlacement() {
        const gint64 started = g_get_monotonic_time();
        Start();
        EXPECT_TRUE(WaitPlaced());
        return double(g_get_monotonic_time() - started) / G_USEC_PER_SEC;
    }
    void Close() {
        form.reset();
        gui::XRoundTrip();
    }
};

// A start page whose own content comes at once, with what else it asks for.
std::string StartPageWith(const std::string& more) {
    return "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Start</title></head><body>"
           "<h1 id='q'>Start</h1><p>The page's own text.</p>" +
           more + "</body></html>";
}

// ---------------------------------------------------------------------------------------------
// The first placement

TEST_F(NetworkTest, OneStalledSubResourceHoldsThePlacementUpByAShortGraceAtMost) {
    // An ad or a tracker that the user's network drops: its origin accepts and never answers.
    TroubledServer stalled(Behaviour::Silent, "127.0.0.4");
    const std::string origin = "http://" + stalled.HostPort();
    const struct {
        const char* what;
        std::string element;
    } cases[] = {
        {"a picture", "<img src='" + origin + "/pixel.gif' width='1' height='1'>"},
        {"a script loaded on the side", "<script async src='" + origin + "/tag.js'></script>"},
        {"a frame", "<iframe src='" + origin + "/ad.html' width='20' height='20'></iframe>"},
    };
    // The engine's processes start with the first window; that start is no page's doing.
    site->SetPage(StartPath, "text/html; charset=utf-8", StartPageWith(""));
    SecondsToPlacement();
    Close();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        site->SetPage(StartPath, "text/html; charset=utf-8", StartPageWith(""));
        const double plain = SecondsToPlacement();
        ASSERT_TRUE(WaitLoaded(form->m_web));
        Close();

        const size_t asked = stalled.Connections();
        site->SetPage(StartPath, "text/html; charset=utf-8", StartPageWith(c.element));
        const double withStall = SecondsToPlacement();
        // Placed over the page's own content while the stalled part still loads.
        EXPECT_TRUE(webkit_web_view_is_loading(form->m_web->View()));
        EXPECT_NE(Text(form->m_web).find("The page's own text."), std::string::npos)
            << Text(form->m_web);
        EXPECT_GT(stalled.Connections(), asked);
        RecordProperty(std::string("placement ") + c.what,
                       std::to_string(plain) + " s plain, " + std::to_string(withStall) + " s");
        EXPECT_LE(withStall - plain, 2.5)
            << "placed after " << withStall << " s against " << plain << " s";
        Close();
    }
}

// ---------------------------------------------------------------------------------------------
// Loads that receive nothing

TEST_F(NetworkTest, ALoadThatReceivesNothingForTheLimitEndsWithOurPageWhoseLinkTriesAgain) {
    const struct {
        const char* what;
        bool resultView;
        std::function<void(DemoSite&)> serve; // the site's part, when the silent server has none
    } cases[] = {
        {"a start server that accepts and sends nothing", false, nullptr},
        {"a search server that accepts and sends nothing", true, nullptr},
        {"a start page broken off in the middle", false,
         [](DemoSite& site) {
             site.SetPage(StartPath, "text/html; charset=utf-8",
                          StartPageWith(std::string(4096, ' ') + "<p>the rest</p>"));
             site.SetCutOff(StartPath, 2048);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Servers of the case's own: a connection of the case before may be taken late.
        TroubledServer silent(Behaviour::Silent, "127.0.0.4");
        site = std::make_unique<DemoSite>();
        if (c.serve)
            c.serve(*site);
        const std::string start = c.serve || c.resultView ? site->HostPort(0) : silent.HostPort();
        const std::string search = c.resultView ? silent.HostPort() : site->HostPort(1);
        Start({start, search});
        ASSERT_TRUE(WaitPlaced());
        TWebBrowser* view = form->m_web;
        if (c.resultView) {
            form->Label2Click(form->Label2);
            view = form->m_web2;
        }
        std::string text;
        ASSERT_TRUE(ShowsOurFailurePage(view, text)) << Text(view);
        EXPECT_NE(text.find("服务器在 2 秒内没有发来任何数据"), std::string::npos) << text;
        // What the server was asked, or took. On a busy machine it may take a connection only
        // after the limit.
        const auto asked = [&] {
            return c.serve ? site->CountFor(StartPath) : silent.Connections();
        };
        EXPECT_TRUE(gui::PumpUntil([&] { return asked() >= 1; }));

        // The link asks the same server again.
        const std::string uri = Uri(view);
        const size_t before = asked();
        ASSERT_TRUE(WaitLoadedAfter(view, [&] { ClickElement(view, "a"); }));
        EXPECT_TRUE(gui::PumpUntil([&] { return asked() > before; }));
        EXPECT_EQ(Uri(view), uri);
        form.reset();
        gui::XRoundTrip();
    }
}

TEST_F(NetworkTest, ALoadThatKeepsReceivingOrAnswersLateIsNotEnded) {
    NoDataLimit = 3;
    TroubledServer late(Behaviour::Relay, "127.0.0.4");
    const struct {
        const char* what;
        // Sets the site up and gives the start server.
        std::function<std::string(DemoSite&)> serve;
        std::function<void(TForm1&)> goesOn;
    } cases[] = {
        {"a page that trickles a byte a second",
         [](DemoSite& site) {
             // The engine holds back the first 512 bytes of an answer to look at them; the
             // start of this one is longer, so that each byte after it shows.
             site.SetPage(StartPath, "text/html; charset=utf-8",
                          "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Trickle"
                          "</title></head><body><!--" +
                              std::string(1024, ' ') + "--><p id='p'>");
             site.SetTrickle(StartPath, true);
             return site.HostPort(0);
         },
         [](TForm1& form) {
             // Bytes go on arriving for longer than the limit, and the page is still the one
             // that trickles.
             ASSERT_TRUE(gui::PumpUntil([&] { return Title(form.m_web) == "Trickle"; }));
             const size_t seen = Text(form.m_web).size();
             ASSERT_TRUE(gui::PumpUntil(
                 [&] { return Text(form.m_web).size() >= seen + 2 * NoDataLimit; }, 30000));
             EXPECT_EQ(Title(form.m_web), "Trickle");
             EXPECT_TRUE(webkit_web_view_is_loading(form.m_web->View()));
         }},
        {"a server that answers after a third of the limit",
         [&](DemoSite& site) {
             late.SetTarget(site.HostPort(0), NoDataLimit * 1000 / 3);
             return late.HostPort();
         },
         [](TForm1& form) {
             ASSERT_TRUE(gui::PumpUntil([&] {
                 return !webkit_web_view_is_loading(form.m_web->View()) &&
                        Script(form.m_web, "document.getElementById('q') ? 'start' : ''") ==
                            "start";
             })) << Text(form.m_web);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        site = std::make_unique<DemoSite>();
        const std::string start = c.serve(*site);
        Start({start, site->HostPort(1)});
        ASSERT_TRUE(WaitPlaced());
        c.goesOn(*form);
        EXPECT_NE(Title(form->m_web), "无法打开页面");
        form.reset();
        gui::XRoundTrip();
    }
}

// ---------------------------------------------------------------------------------------------
// Failures that say why

TEST_F(NetworkTest, OurPageSaysWhatFailed) {
    TroubledServer reset(Behaviour::Reset), hangUp(Behaviour::HangUp), tls(Behaviour::Tls);
    tls.SetCertificate(gui::SelfSignedCertificate());
    const struct {
        const char* what;
        std::function<std::string()> start; // the start server, after setting up the site
        const char* says;
    } cases[] = {
        {"a closed port", [] { return "127.0.0.3:" + std::to_string(ClosedPort()); },
         "服务器拒绝了连接"},
        {"a server that resets", [&] { return reset.HostPort(); }, "连接被中断了"},
        {"a server that hangs up", [&] { return hangUp.HostPort(); }, "连接被中断了"},
        {"a name that does not resolve", [] { return std::string("sorvane-test.invalid"); },
         "找不到服务器“sorvane-test.invalid”"},
        {"a certificate that nobody trusts",
         [&] {
             // The start page redirects to the secure site, as a sign-in portal does.
             site->SetStatus(StartPath, 302);
             site->AddHeader(StartPath, "Location", "https://" + tls.HostPort() + StartPath);
             return site->HostPort(0);
         },
         "此网站的证书不受信任"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        site = std::make_unique<DemoSite>();
        Start({c.start(), site->HostPort(1)});
        ASSERT_TRUE(WaitPlaced());
        std::string text;
        ASSERT_TRUE(ShowsOurFailurePage(form->m_web, text)) << Text(form->m_web);
        EXPECT_NE(text.find("无法打开此页面。"), std::string::npos) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        if (std::string(c.what).find("certificate") != std::string::npos) {
            // Not the network's fault: nothing sends the user there.
            EXPECT_EQ(text.find("网络"), std::string::npos) << text;
            EXPECT_GE(tls.Connections(), 1u);
        }
        form.reset();
        gui::XRoundTrip();
    }
}

// ---------------------------------------------------------------------------------------------
// Back to a view whose page failed

TEST_F(NetworkTest, SwitchingBackToAViewWhosePageFailedLoadsItAgain) {
    for (const bool resultView : {false, true}) {
        SCOPED_TRACE(resultView ? "the result view" : "the start view");
        const guint port = ClosedPort();
        const std::string closed = "127.0.0.3:" + std::to_string(port);
        Start(resultView ? SorvaneHosts{site->HostPort(0), closed}
                         : SorvaneHosts{closed, site->HostPort(1)});
        ASSERT_TRUE(WaitPlaced());
        TWebBrowser* view = resultView ? form->m_web2 : static_cast<TWebBrowser*>(form->m_web);
        TLabel* away = resultView ? form->Label1 : form->Label2;
        TLabel* back = resultView ? form->Label2 : form->Label1;
        if (resultView)
            form->Label2Click(form->Label2);
        std::string text;
        ASSERT_TRUE(ShowsOurFailurePage(view, text));
        const std::string uri = Uri(view);

        DemoSite server({"127.0.0.3"}, port);
        const char* path = resultView ? ShopPath : StartPath;
        gui::Focus(form->Window());
        gui::ClickWidget(away->Widget());
        ASSERT_TRUE(
            gui::PumpUntil([&] { return !gtk_widget_get_mapped(GTK_WIDGET(view->View())); }));
        // Out of view, nothing is asked for.
        EXPECT_EQ(server.CountFor(path), 0u);
        ASSERT_TRUE(WaitLoadedAfter(view, [&] { gui::ClickWidget(back->Widget()); }));
        EXPECT_EQ(server.CountFor(path), 1u);
        EXPECT_EQ(Uri(view), uri);
        EXPECT_NE(Title(view), "无法打开页面");
        form.reset();
        gui::XRoundTrip();
    }
}

// ---------------------------------------------------------------------------------------------
// A search under way

TEST_F(NetworkTest, TheBusyPointerShowsOverTheButtonAndTheResultsUntilTheSearchShows) {
    // A held search must not end by itself before its pointer has been seen.
    NoDataLimit = 30;
    StartPlaced();
    Shop();
    gui::Focus(form->Window());
    GdkWindow* button = form->Button1->ButtonWidget().get_event_window()->gobj();
    // Whether the pointer, moved over the results, shows the busy pointer there.
    int step = 0;
    const auto overResults = [&] {
        int x = 0, y = 0;
        gui::RootOrigin(*Glib::wrap(GTK_WIDGET(form->m_web2->View())), x, y);
        gui::MovePointer(x + 100 + (++step % 2), y + 100);
        return ShowsProgress(gtk_widget_get_window(GTK_WIDGET(form->m_web2->View())));
    };
    const auto shownChooser = [] {
        for (Gtk::Window* window : Gtk::Window::list_toplevels())
            if (G_OBJECT_TYPE(window->gobj()) == GTK_TYPE_FILE_CHOOSER_DIALOG &&
                window->get_mapped())
                return window;
        return static_cast<Gtk::Window*>(nullptr);
    };
    const struct {
        const char* what;
        bool held; // the site holds the search, which the end answers
        std::function<void()> end;
    } cases[] = {
        {"a result page", true, [&] { site->ReleaseHung(200); }},
        {"a file to save", false,
         [&] {
             Gtk::Window* chooser = nullptr;
             ASSERT_TRUE(gui::PumpUntil([&] { return (chooser = shownChooser()) != nullptr; }));
             gui::Focus(*chooser);
             gui::PressKey(GDK_KEY_Escape);
             ASSERT_TRUE(gui::PumpUntil([&] { return !shownChooser(); }));
         }},
        {"a server that goes away, and our page", true,
         [&] {
             site.reset();
             std::string text;
             ASSERT_TRUE(ShowsOurFailurePage(form->m_web2, text)) << Text(form->m_web2);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        site->SetHang(ShopPath, c.held);
        if (!c.held) {
            // Once, as the last search before the site goes: the header stays.
            site->SetPage(ShopPath, "application/octet-stream", "a file");
            site->AddHeader(ShopPath, "Content-Disposition", "attachment; filename=\"shops.bin\"");
        }
        const size_t searches = site->CountFor(ShopPath);
        gui::Focus(form->Window());
        gui::ClickWidget(form->Button1->Widget());
        ASSERT_TRUE(gui::PumpUntil([&] { return site->CountFor(ShopPath) == searches + 1; }));
        if (c.held) {
            EXPECT_TRUE(ShowsProgress(button));
            EXPECT_TRUE(form->Button1->ButtonWidget().get_sensitive());
            EXPECT_TRUE(overResults());
            site->SetHang(ShopPath, false);
        }
        c.end();
        // The end of the load comes through the engine, a moment after what the user sees.
        EXPECT_TRUE(gui::PumpUntil([&] { return !ShowsProgress(button) && !overResults(); }));
    }
}

// ---------------------------------------------------------------------------------------------
// The system's proxy, in a process of its own: the engine reads it from the environment, as a
// desktop session sets it, when it starts.

class SystemProxyTest : public NetworkTest {
protected:
    static void SetUpTestSuite() {
        // Before GTK and the engine start threads that read the environment.
        const std::string gone = "http://127.0.0.3:" + std::to_string(ClosedPort());
        g_setenv("http_proxy", gone.c_str(), TRUE);
        g_setenv("https_proxy", gone.c_str(), TRUE);
        g_unsetenv("no_proxy");
        g_unsetenv("NO_PROXY");
        NetworkTest::SetUpTestSuite();
    }
};

TEST_F(SystemProxyTest, AProxyThatCannotBeReachedIsSaidToBe) {
    // The proxy, not this machine, would look the name up.
    Start({"sorvane-test.invalid", site->HostPort(1)});
    ASSERT_TRUE(WaitPlaced());
    std::string text;
    ASSERT_TRUE(ShowsOurFailurePage(form->m_web, text)) << Text(form->m_web);
    EXPECT_NE(text.find("无法连接到代理服务器"), std::string::npos) << text;
    EXPECT_EQ(text.find("找不到服务器"), std::string::npos) << text;
}

} // namespace
