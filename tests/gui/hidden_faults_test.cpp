// The display tests fail on what the window would not show: a GLib warning or critical of this
// process, and a web process that ended unasked, which the program's reload covers.

#include <csignal>
#include <optional>
#include <vector>

#include <gtest/gtest-spi.h>

#include "tests/gui/WebProcesses.h"
#include "tests/gui/WindowFixture.h"

namespace {

TEST(HiddenFault, AWarningOrCriticalFailsTheTestUnlessTheTestProvokesIt) {
    const struct {
        const char* what;
        void (*log)();
        const char* text;
    } logged[] = {
        {"a warning", [] { g_warning("Something went wrong"); }, "Something went wrong"},
        {"a critical", [] { g_critical("Something went wrong"); }, "Something went wrong"},
        {"a library's failed check",
         [] { g_return_if_fail_warning("Gtk", "gtk_widget_show", "w"); },
         "gtk_widget_show: assertion 'w' failed"},
    };
    for (const auto& l : logged) {
        SCOPED_TRACE(l.what);
        EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(l.log(), l.text);
        const gui::ExpectWarning expected(l.text);
        l.log();
    }
    // One declared but never come fails too: the test no longer shows what it says.
    EXPECT_NONFATAL_FAILURE({ const gui::ExpectWarning never("Nothing of the kind"); },
                            "no warning came with \"Nothing of the kind\"");
}

TEST_F(WindowTest, AWebProcessThatEndsUnaskedFailsTheTestUnlessTheTestEndsIt) {
    StartPlaced();
    WebKitWebView* view = form->m_web->View();
    for (const bool declared : {false, true}) {
        SCOPED_TRACE(declared ? "declared" : "unasked");
        const std::optional<gui::ExpectWebProcessEnds> ends =
            declared ? std::make_optional<gui::ExpectWebProcessEnds>() : std::nullopt;
        const gui::TerminationLog log(view);
        // Until the program has loaded the page again, or its own page after a second death.
        const auto killed = [&] {
            EXPECT_TRUE(WaitLoadedAfter(form->m_web,
                                        [&] { EXPECT_TRUE(gui::KillWebProcess(view, SIGKILL)); }));
        };
        if (declared)
            killed();
        else
            EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(killed(), "a web process ended unasked");
        EXPECT_EQ(log.Reasons(), std::vector{WEBKIT_WEB_PROCESS_CRASHED});
    }
}

} // namespace
