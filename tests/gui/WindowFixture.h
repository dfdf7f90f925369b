#pragma once

// A real main window, built from its stored layout, against the demo site on loopback.

#include <memory>

#include <gtest/gtest.h>

#include "platform/Application.h"
#include "tests/gui/GuiSupport.h"
#include "tools/site/DemoSite.h"
#include "ui/Unit1.h"

class WindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        Application->Initialize();
        Application->SetTitle("SorvaneV9.1");
    }

    // Builds the window against the site (or other hosts) and shows it, as the run would.
    void Start(SorvaneHosts hosts, unsigned firstPlacementWait = FirstPlacementWait) {
        form = std::make_unique<TForm1>(std::move(hosts), firstPlacementWait);
        form->Show();
        gui::PumpUntil([&] { return form->Window().get_mapped(); }, 5000);
    }
    void Start() { Start({site->HostPort(0), site->HostPort(1)}); }

    bool WaitPlaced() {
        return gui::PumpUntil([&] {
            const gui::XGeometry g = gui::ServerGeometry(form->Window());
            return form->Top() >= 0 && g.width == ProductModeWidth && g.y == form->Top();
        });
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
        const size_t searches = site->CountFor("/soft/pelund/shop.php");
        form->Label2Click(form->Label2);
        ASSERT_EQ(WaitForRequests("/soft/pelund/shop.php", searches + 1), searches + 1);
        ASSERT_TRUE(WaitLoaded(form->m_web2));
    }
    bool WaitLoaded(TWebBrowser* browser) {
        return gui::PumpUntil(
            [&] { return browser->View() && !webkit_web_view_is_loading(browser->View()); });
    }

    void TearDown() override {
        form.reset();
        gui::Pump(50);
        site.reset();
    }

    std::unique_ptr<sorvane::site::DemoSite> site = std::make_unique<sorvane::site::DemoSite>();
    std::unique_ptr<TForm1> form;
};
