// A session that ends while the application's loop runs in this process, with the real window:
// its session-end signals are then this process's own, so this binary runs nothing else.

#include <csignal>
#include <stdexcept>

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <unistd.h>

#include "browser/EngineContext.h"
#include "platform/Application.h"
#include "tests/gui/GuiSupport.h"
#include "tools/site/DemoSite.h"
#include "ui/Unit1.h"

using namespace sorvane::ui;

namespace {

TEST(SessionEndInProcess, AnErrorBoxWaitingForItsAnswerDoesNotHoldTheCloseUp) {
    sorvane::site::DemoSite site;
    Application->CloseOnSessionSignals();
    Application->Initialize();
    Application->SetTitle(SORVANE_TITLE);
    sorvane::browser::ChooseEngineScrollBars();
    sorvane::browser::TEngineContext engine;
    Application->CreateForm(Form1, engine, SorvaneHosts{site.HostPort(0), site.HostPort(1)});
    // A handler fails and its box waits for OK; then the session ends.
    bool boxShown = false;
    Glib::signal_idle().connect_once([] { throw std::runtime_error("The search went wrong"); });
    auto watch = Glib::signal_timeout().connect(
        [&] {
            if (!gui::ShownMessageBox())
                return true;
            boxShown = true;
            kill(getpid(), SIGTERM);
            return false;
        },
        20);
    // Should the box hold the run up, answer it after a while, so that the test ends.
    auto rescue = Glib::signal_timeout().connect(
        [&] {
            ADD_FAILURE() << "the box held the close up";
            if (Gtk::MessageDialog* box = gui::ShownMessageBox())
                box->response(Gtk::RESPONSE_OK);
            return false;
        },
        20000);
    Application->Run();
    rescue.disconnect();
    watch.disconnect();
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(gui::ShownMessageBox(), nullptr);
    EXPECT_FALSE(Form1->Window().get_visible());
    Application->Shutdown();
}

} // namespace
