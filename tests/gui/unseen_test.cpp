// The real program's window while it waits for its first placement, read off the screen's pixels:
// under a window manager without a compositor (openbox) as under one with it (metacity), nothing
// of the window shows, while its taskbar entry is there; then it appears where it is placed.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "search/ServerPaths.h"
#include "tests/gui/GuiSupport.h"
#include "tools/site/DemoSite.h"

// Xlib's macros clash with names in the headers above; it comes last.
#include "tests/gui/ProgramSupport.h"

namespace {

using namespace gui;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << r.width << " x " << r.height << " at " << r.x << ", " << r.y;
}

// What the screen shows, read from the root window.
struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

Shot TakeShot() {
    Display* dpy = ServerDisplay();
    XWindowAttributes root{};
    XGetWindowAttributes(dpy, DefaultRootWindow(dpy), &root);
    Shot shot{root.width, root.height, {}};
    XImage* image =
        XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, root.width, root.height, AllPlanes, ZPixmap);
    if (!image)
        return shot;
    shot.pixels.reserve(size_t(root.width) * size_t(root.height));
    for (int y = 0; y < root.height; ++y)
        for (int x = 0; x < root.width; ++x)
            shot.pixels.push_back(uint32_t(XGetPixel(image, x, y)));
    XDestroyImage(image);
    return shot;
}

// The bounding box of the pixels that differ between two shots; empty when none does.
Rect Changed(const Shot& before, const Shot& after) {
    int left = after.width, top = after.height, right = -1, bottom = -1;
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x) {
            const size_t i = size_t(y) * size_t(after.width) + size_t(x);
            if (before.pixels[i] == after.pixels[i])
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    if (right < 0)
        return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

bool Inside(const Rect& inner, const Rect& outer) {
    return inner.width == 0 || (inner.x >= outer.x && inner.y >= outer.y &&
                                inner.x + inner.width <= outer.x + outer.width &&
                                inner.y + inner.height <= outer.y + outer.height);
}

std::vector<std::string> AtomNames(const std::vector<unsigned long>& atoms) {
    std::vector<std::string> names;
    for (unsigned long atom : atoms) {
        char* name = XGetAtomName(ServerDisplay(), Atom(atom));
        names.emplace_back(name ? name : "");
        XFree(name);
    }
    return names;
}

class UnseenTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        Gtk::Main::init_gtkmm_internals();
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        // A root in a colour the window never draws, so that any pixel of it would stand out.
        Display* dpy = ServerDisplay();
        XSetWindowBackground(dpy, DefaultRootWindow(dpy), 0xff00ff);
        XClearWindow(dpy, DefaultRootWindow(dpy));
        XSync(dpy, False);
    }

    // Whether the window manager lists the window among its clients, as taskbars read them.
    static bool Listed(Window w) {
        for (unsigned long client :
             Cardinals(DefaultRootWindow(ServerDisplay()), "_NET_CLIENT_LIST", XA_WINDOW))
            if (client == w)
                return true;
        return false;
    }

    sorvane::site::DemoSite site{{"127.0.0.1", "127.0.0.2"}, SORVANE_DEMO_PORT};
};

TEST_F(UnseenTest, NothingOfTheWaitingWindowShowsAndItsTaskbarEntryStaysThenItAppearsCentred) {
    ASSERT_TRUE(HasWindowManager());
    const Shot empty = TakeShot();
    ASSERT_FALSE(empty.pixels.empty());

    site.SetHang(sorvane::StartPagePath, true);
    Program program;
    Window w = 0;
    // Mapped, managed and waiting for its start page.
    ASSERT_TRUE(PumpUntil([&] {
        if (!w)
            w = FindWindow(program.Pid());
        return w && site.HungCount() == 1 && Look(w).viewable && Listed(w);
    })) << "no managed window waiting for its start page";

    // The taskbar entry: a normal, listed client that no taskbar is told to skip.
    EXPECT_EQ(Cardinals(w, "WM_STATE", XInternAtom(ServerDisplay(), "WM_STATE", False)),
              (std::vector<unsigned long>{NormalState, 0}));
    for (const std::string& state : AtomNames(Cardinals(w, "_NET_WM_STATE", XA_ATOM)))
        EXPECT_TRUE(state != "_NET_WM_STATE_SKIP_TASKBAR" && state != "_NET_WM_STATE_HIDDEN")
            << state;
    EXPECT_FALSE(Look(w).drawn);

    // Given time to draw whatever it would, it shows nowhere.
    for (int i = 0; i < 10; ++i) {
        Pump(100);
        ASSERT_EQ(Changed(empty, TakeShot()), Rect{}) << "the waiting window shows";
    }

    // When the start page comes, the window appears centred, and nowhere else on its way.
    site.ReleaseHung(503);
    const Rect placed{17, 31, 989, 685}; // on a 1024 x 768 screen
    Rect seen;
    EXPECT_TRUE(PumpUntil([&] {
        seen = Changed(empty, TakeShot());
        EXPECT_TRUE(Inside(seen, placed)) << "shown outside its place: " << seen;
        return seen == placed;
    })) << seen;
    const Seen s = Look(w);
    EXPECT_TRUE(s.drawn);
    EXPECT_TRUE(s.input);
    EXPECT_TRUE(Listed(w));

    DeleteWindow(w);
    EXPECT_EQ(program.WaitExit(), 0) << program.Ending();
}

} // namespace
