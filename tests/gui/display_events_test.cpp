// Which keys the platform takes for the display's: one from the keyboard, and one that the
// program hands on as such; not a copy that a library hands to GTK itself, as the web engine does
// with a key that a page did not consume, also while a key from the display is being handled.

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <functional>
#include <vector>

#include "platform/Application.h"
#include "platform/DisplayEvents.h"
#include "tests/gui/GuiSupport.h"

using sorvane::platform::Application;
using sorvane::platform::TDisplayEvents;

namespace {

struct Seen {
    guint keyval;
    bool fromDisplay;
};

class DisplayEventsTest : public testing::Test {
protected:
    static void SetUpTestSuite() { Application->Initialize(); }

    void SetUp() override {
        window.add(entry);
        window.show_all();
        ASSERT_TRUE(gui::Focus(window));
        entry.signal_key_press_event().connect(
            [this](GdkEventKey* key) {
                GdkEvent* event = reinterpret_cast<GdkEvent*>(key);
                seen.push_back({key->keyval, TDisplayEvents::IsFromDisplay(*event)});
                if (!first)
                    first = gdk_event_copy(event);
                if (duringKey)
                    std::exchange(duringKey, nullptr)();
                return false;
            },
            false);
    }
    void TearDown() override {
        if (first)
            gdk_event_free(first);
    }
    // Presses the key on the keyboard and waits until the entry has had it.
    void Press(guint keyval) {
        const size_t before = seen.size();
        gui::PressKey(keyval);
        ASSERT_TRUE(gui::PumpUntil([&] { return seen.size() > before; }));
    }

    Gtk::Window window;
    Gtk::Entry entry;
    std::vector<Seen> seen;
    GdkEvent* first = nullptr;       // a copy of the first key the entry had
    std::function<void()> duringKey; // run once inside the next key's handling
};

TEST_F(DisplayEventsTest, AKeyFromTheKeyboardIsTheDisplaysAndACopyHandedToGtkIsNot) {
    ASSERT_NO_FATAL_FAILURE(Press(GDK_KEY_a));
    ASSERT_TRUE(seen.back().fromDisplay);

    gtk_main_do_event(first);
    EXPECT_FALSE(seen.back().fromDisplay) << "a copy handed to GTK by hand";

    // Inside the handling of another key from the display, as from a loop that a handler runs.
    duringKey = [this] { gtk_main_do_event(first); };
    ASSERT_NO_FATAL_FAILURE(Press(GDK_KEY_b));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2].keyval, GDK_KEY_b);
    EXPECT_TRUE(seen[2].fromDisplay);
    EXPECT_EQ(seen[3].keyval, GDK_KEY_a);
    EXPECT_FALSE(seen[3].fromDisplay) << "a copy of an earlier key while another is handled";

    TDisplayEvents::Dispatch(first);
    EXPECT_TRUE(seen.back().fromDisplay) << "a key that the program hands on as the display's";
}

} // namespace
