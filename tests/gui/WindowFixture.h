#pragma once

// A real main window, built from its stored layout, against the demo site on loopback.

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "browser/EngineContext.h"
#include "platform/Application.h"
#include "search/ServerPaths.h"
#include "tests/gui/GuiSupport.h"
#include "tests/gui/HiddenFaults.h"
#include "tools/site/DemoSite.h"
#include "ui/Unit1.h"

using namespace sorvane::ui;

// The program's two addresses below their hosts, as the site records the requests for them.
inline constexpr const char* StartPath = sorvane::StartPagePath;
inline constexpr const char* ShopPath = sorvane::ShopSearchPath;

class WindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() { StartEngine({}); }
    // The application as the program starts it, with an engine of the suite's own.
    static void StartEngine(sorvane::browser::TEngineLimits limits) {
        Application->Initialize();
        if (Application->Title().empty()) // GLib takes the application's name once
            Application->SetTitle(SORVANE_TITLE);
        sorvane::browser::ChooseEngineScrollBars();
        engine = std::make_unique<sorvane::browser::TEngineContext>(limits);
    }
    // What the engine's sandbox left for the processes that have ended goes with the engine, as
    // at the end of the program.
    static void TearDownTestSuite() { engine.reset(); }

    // Builds the window against the site (or other hosts) and shows it, as the run would.
    void Start(SorvaneHosts hosts, unsigned firstPlacementWait = FirstPlacementWait) {
        form = std::make_unique<TForm1>(*engine, std::move(hosts), firstPlacementWait);
        form->Show();
        gui::PumpUntil([&] { return form->Window().get_mapped(); });
    }
    void Start() { Start({site->HostPort(0), site->HostPort(1)}); }

    // Placed, shown (it shows once drawn at its place) and laid out at the placed size.
    bool WaitPlaced() {
        return gui::PumpUntil([&] {
                   const gui::XGeometry g = gui::ServerGeometry(form->Window());
                   return form->Top() >= 0 && g.width == ProductModeWidth && g.y == form->Top() &&
                          gui::TakesInput(form->Window());
               }) &&
               gui::WaitForLayout(form->Window());
    }
    // The window's outer geometry once the X server has it at the size that the form asks for
    // and GTK has laid it out so.
    gui::XGeometry Settled() {
        const gui::XGeometry g = gui::WaitForGeometry(form->Window(), [&](const gui::XGeometry& g) {
            return g.width == form->Width() && g.height == form->Height();
        });
        gui::WaitForLayout(form->Window());
        return g;
    }
    // The number of requests for a path that the site has seen after waiting for them.
    size_t WaitForRequests(const char* path, size_t count, int timeoutMs = 15000) {
        gui::PumpUntil([&] { return site->CountFor(path) >= count; }, timeoutMs);
        return site->CountFor(path);
    }
    // Placed, with the start page loaded in the start view.
    bool WaitPlacedAndLoaded() { return WaitPlaced() && WaitLoaded(form->m_web); }
    void StartPlaced() {
        Start();
        ASSERT_TRUE(WaitPlacedAndLoaded());
    }
    // Switches to shop search and waits for the first result page.
    void Shop() {
        const size_t searches = site->CountFor(ShopPath);
        ASSERT_TRUE(WaitLoadedAfter(form->m_web2, [&] { form->Label2Click(form->Label2); }));
        ASSERT_EQ(site->CountFor(ShopPath), searches + 1);
    }
    // The view is not loading. Right after a navigation it may not be loading yet: the engine
    // reports a load's start only some time after it was asked for.
    bool WaitLoaded(TWebBrowser* browser, int timeoutMs = 20000) {
        return gui::PumpUntil(
            [&] { return browser->View() && !webkit_web_view_is_loading(browser->View()); },
            timeoutMs);
    }
    // Runs the action and waits until the load that it starts in the view has finished,
    // completed or failed. The view has no other load under way: that one's end could be taken
    // for this one's.
    bool WaitLoadedAfter(TWebBrowser* browser, const std::function<void()>& action,
                         int timeoutMs = 20000) {
        struct Watch {
            bool started = false, finished = false;
        } watch;
        WebKitWebView* view = browser->View();
        gulong handler = 0;
        const auto connect = [&] {
            handler = g_signal_connect(
                view, "load-changed",
                G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                    auto* w = static_cast<Watch*>(data);
                    w->started = w->started || event == WEBKIT_LOAD_STARTED;
                    w->finished = w->finished || (w->started && event == WEBKIT_LOAD_FINISHED);
                }),
                &watch);
        };
        if (view)
            connect();
        action();
        // A view made by the action has reported nothing yet.
        if (!view && (view = browser->View()))
            connect();
        const bool finished = view && gui::PumpUntil([&] { return watch.finished; }, timeoutMs);
        if (handler)
            g_signal_handler_disconnect(view, handler);
        return finished;
    }

    void TearDown() override {
        form.reset();
        gui::XRoundTrip(); // the window is gone from the server before the next one comes
        site.reset();
    }

    static inline std::unique_ptr<sorvane::browser::TEngineContext> engine;
    std::unique_ptr<sorvane::site::DemoSite> site = std::make_unique<sorvane::site::DemoSite>();
    std::unique_ptr<TForm1> form;
};

// The window placed over its loaded start page, with the keyboard focus, as a user finds it.
class FocusedWindowTest : public WindowTest {
protected:
    void SetUp() override {
        Start();
        ASSERT_TRUE(WaitPlacedAndLoaded());
        ASSERT_TRUE(gui::Focus(form->Window()));
    }
    // The first switch to shop search: its one search, its page loaded, the window at its size.
    void Shop() {
        ASSERT_TRUE(WaitLoadedAfter(form->m_web2, [&] { form->Label2Click(form->Label2); }));
        ASSERT_EQ(site->CountFor(ShopPath), 1u);
        Settled();
    }
};
