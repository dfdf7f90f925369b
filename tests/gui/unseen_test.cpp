// The real program's window while it waits for its first placement, read off the screen's pixels
// and the X server's focus: under window managers without a compositor (openbox) and with one
// (metacity, xfwm4), nothing of the window shows and it takes nothing from the window the user
// is working in, while its taskbar entry is there; then it appears where it is placed, drawn,
// with the focus.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gdk/gdkkeysyms.h>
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

// The whole screen, or a part of it.
Shot TakeShot(Rect area = {}) {
    Display* dpy = ServerDisplay();
    if (area.width == 0) {
        XWindowAttributes root{};
        XGetWindowAttributes(dpy, DefaultRootWindow(dpy), &root);
        area = {0, 0, root.width, root.height};
    }
    Shot shot{area.width, area.height, {}};
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), area.x, area.y, unsigned(area.width),
                              unsigned(area.height), AllPlanes, ZPixmap);
    if (!image)
        return shot;
    shot.pixels.reserve(size_t(area.width) * size_t(area.height));
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            shot.pixels.push_back(uint32_t(XGetPixel(image, x, y)) & 0xffffffu);
    XDestroyImage(image);
    return shot;
}

// The share of a shot's pixels that satisfy a test of their 0xRRGGBB value.
template <typename Test> double Share(const Shot& shot, Test test) {
    size_t count = 0;
    for (uint32_t pixel : shot.pixels)
        count += test(pixel);
    return shot.pixels.empty() ? 0.0 : double(count) / double(shot.pixels.size());
}
// Pure black: what a compositor shows of a window where the program has drawn nothing yet. The
// skin and the demo pages have none.
double BlackShare(const Shot& shot) {
    return Share(shot, [](uint32_t pixel) { return pixel == 0; });
}
// The start page's orange (its logo and its banner): the page is drawn.
double PageShare(const Shot& shot) {
    return Share(shot, [](uint32_t pixel) {
        const int r = int(pixel >> 16), g = int((pixel >> 8) & 0xff), b = int(pixel & 0xff);
        return r >= 240 && g >= 40 && g <= 150 && b <= 100;
    });
}

// Whether a pixel shows the same colour darker: a compositor's shadow around a window, which is
// the window manager's (xfwm4 draws one), not the window's.
bool Shaded(uint32_t before, uint32_t after) {
    if (after == 0)
        return false; // no shadow is wholly black
    const int channels[2][3] = {{int(before >> 16), int((before >> 8) & 0xff), int(before & 0xff)},
                                {int(after >> 16), int((after >> 8) & 0xff), int(after & 0xff)}};
    const int lightest = std::max({channels[0][0], channels[0][1], channels[0][2]});
    for (int c = 0; c < 3; ++c)
        if (std::abs(channels[1][c] * lightest -
                     channels[0][c] * std::max({channels[1][0], channels[1][1], channels[1][2]})) >
            2 * lightest)
            return false;
    return true;
}

// The bounding box of the pixels that differ between two shots; empty when none does. With
// shadows, pixels that only grew darker do not count.
Rect Changed(const Shot& before, const Shot& after, bool shadows = false) {
    int left = after.width, top = after.height, right = -1, bottom = -1;
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x) {
            const size_t i = size_t(y) * size_t(after.width) + size_t(x);
            if (before.pixels[i] == after.pixels[i] ||
                (shadows && Shaded(before.pixels[i], after.pixels[i])))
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

constexpr uint32_t RootColour = 0xff00ff;

double RootShare(const Shot& shot) {
    return Share(shot, [](uint32_t pixel) { return pixel == RootColour; });
}
// Whether the screen, or a part of it, shows the root alone: nothing of any window, also of the
// tests before (the compositor paints the root there once it has seen the window go).
bool Bare(Rect area = {}) {
    return RootShare(TakeShot(area)) == 1.0;
}

class UnseenTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        Gtk::Main::init_gtkmm_internals();
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        // A root in a colour the window never draws, so that any pixel of it would stand out. A
        // compositor paints the root itself, from the picture that desktops name in
        // _XROOTPMAP_ID (black where none is named), also where a closed window was.
        Display* dpy = ServerDisplay();
        const Window root = DefaultRootWindow(dpy);
        const Pixmap picture = XCreatePixmap(dpy, root, 1, 1, unsigned(DefaultDepth(dpy, 0)));
        GC gc = XCreateGC(dpy, picture, 0, nullptr);
        XSetForeground(dpy, gc, RootColour);
        XFillRectangle(dpy, picture, gc, 0, 0, 1, 1);
        XFreeGC(dpy, gc);
        XSetWindowBackgroundPixmap(dpy, root, picture);
        for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
            XChangeProperty(dpy, root, XInternAtom(dpy, name, False), XA_PIXMAP, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&picture), 1);
        XClearWindow(dpy, root);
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

    // The program's window once it is mapped, managed and waiting for its start page (which the
    // site holds), or 0.
    Window WaitingWindow(const Program& program) {
        Window w = 0;
        const bool waiting = PumpUntil([&] {
            if (!w)
                w = FindWindow(program.Pid());
            return w && site.HungCount() == 1 && Look(w).viewable && Listed(w);
        });
        return waiting ? w : 0;
    }

    sorvane::site::DemoSite site{{"127.0.0.1", "127.0.0.2"}, SORVANE_DEMO_PORT};
};

TEST_F(UnseenTest, NothingOfTheWaitingWindowShowsAndItsTaskbarEntryStaysThenItAppearsCentred) {
    ASSERT_TRUE(HasWindowManager());
    ASSERT_TRUE(PumpUntil([] { return Bare(); }));
    const Shot empty = TakeShot();

    site.SetHang(sorvane::StartPagePath, true);
    Program program;
    const Window w = WaitingWindow(program);
    ASSERT_TRUE(w) << "no managed window waiting for its start page";

    // The taskbar entry: a normal, listed client that no taskbar is told to skip.
    // (WM_STATE's second item, the icon window, is the window manager's choice.)
    const std::vector<unsigned long> state =
        Cardinals(w, "WM_STATE", XInternAtom(ServerDisplay(), "WM_STATE", False));
    EXPECT_TRUE(!state.empty() && state.front() == NormalState);
    for (const std::string& state : AtomNames(Cardinals(w, "_NET_WM_STATE", XA_ATOM)))
        EXPECT_TRUE(state != "_NET_WM_STATE_SKIP_TASKBAR" && state != "_NET_WM_STATE_HIDDEN")
            << state;
    // Nothing to draw: an empty bounding shape, or none of its opacity to a compositor.
    const Seen waiting = Look(w);
    EXPECT_TRUE(!waiting.drawn || waiting.opacity == 0.0);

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
        seen = Changed(empty, TakeShot(), true);
        EXPECT_TRUE(Inside(seen, placed)) << "shown outside its place: " << seen;
        return seen == placed;
    })) << seen;
    const Seen s = Look(w);
    EXPECT_TRUE(s.drawn);
    EXPECT_EQ(s.opacity, 1.0);
    EXPECT_TRUE(s.input);
    EXPECT_TRUE(Listed(w));

    DeleteWindow(w);
    EXPECT_EQ(program.WaitExit(), 0) << program.Ending();
}

// A window of the user's own that has the focus when Sorvane starts, and covers the screen where
// the unseen window lies: what reaches it is what the user meant for it.
class UsersWindow {
public:
    UsersWindow() {
        m_window.set_title("the user's window");
        m_window.move(0, 0);
        m_window.set_default_size(Gdk::Screen::get_default()->get_width(),
                                  Gdk::Screen::get_default()->get_height());
        // A text view takes clicks and keys wherever it lies; it fills the window.
        m_window.add(m_text);
        m_text.signal_button_press_event().connect(
            [this](GdkEventButton*) {
                ++clicks;
                return false;
            },
            false);
        m_window.signal_key_press_event().connect(
            [this](GdkEventKey* e) {
                keys.push_back(e->keyval);
                return false;
            },
            false);
        // A window manager's Alt+F4 asks to close it; the user's window stays for the test.
        m_window.signal_delete_event().connect([this](GdkEventAny*) {
            ++closes;
            return true;
        });
        m_window.show_all();
    }
    Gtk::Window& Window() { return m_window; }
    std::string Text() const { return m_text.get_buffer()->get_text(); }

    int clicks = 0, closes = 0;
    std::vector<guint> keys;

private:
    Gtk::Window m_window;
    Gtk::TextView m_text;
};

// The window that has the keyboard focus as the X server has it, and the one that the window
// manager says is active.
Window FocusOwner() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(ServerDisplay(), &focus, &revert);
    return focus;
}
Window ActiveWindow() {
    const std::vector<unsigned long> active =
        Cardinals(DefaultRootWindow(ServerDisplay()), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active.empty() ? 0 : Window(active.front());
}
// Whether the focus lies in a window or in one of its own inner windows.
bool FocusWithin(Window w) {
    Display* dpy = ServerDisplay();
    // The focus window may go while its parents are read.
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    bool within = false;
    for (Window f = FocusOwner(); f > PointerRoot && !within;) {
        within = f == w;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, f, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        f = parent == root ? 0 : parent;
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return within;
}

TEST_F(UnseenTest, TakesNoKeysClicksOrFocusFromTheUsersWindowWhileItWaitsThenTheFocusWhenPlaced) {
    ASSERT_TRUE(HasWindowManager());
    UsersWindow users;
    ASSERT_TRUE(Focus(users.Window()));

    site.SetHang(sorvane::StartPagePath, true);
    Program program;
    const Window w = WaitingWindow(program);
    ASSERT_TRUE(w) << "no managed window waiting for its start page";
    // The window manager has done what it does with a new window.
    WindowManagerRoundTrip();
    EXPECT_FALSE(FocusWithin(w)) << "the unseen window has the keyboard focus";
    EXPECT_NE(ActiveWindow(), w) << "the unseen window is the active one";

    // What the user clicks and types meanwhile goes to the user's window, the shortcuts that
    // would switch the unseen window's mode or close it too.
    const Seen unseen = Look(w);
    ClickAt(unseen.x + unseen.width / 2, unseen.y + unseen.height / 2);
    ClickAt(unseen.x + unseen.width - 2, unseen.y + unseen.height - 2);
    TypeText("abc");
    PressKey(GDK_KEY_Tab, GDK_KEY_Control_L);
    PressKey(GDK_KEY_F4, GDK_KEY_Alt_L);
    WindowManagerRoundTrip();
    EXPECT_EQ(users.Text(), "abc");
    EXPECT_EQ(std::count(users.keys.begin(), users.keys.end(), GDK_KEY_Tab), 1);
    // Alt+F4 is the window manager's where it binds it, else a key of the user's window.
    EXPECT_EQ(std::count(users.keys.begin(), users.keys.end(), GDK_KEY_F4) + users.closes, 1);
    EXPECT_EQ(users.clicks, 2);
    EXPECT_FALSE(FocusWithin(w)) << "the unseen window has the keyboard focus";
    ASSERT_EQ(program.Ending(), "running");

    // Placed in product search, as if nothing had been typed, and with the focus now.
    site.ReleaseHung(503);
    EXPECT_TRUE(PumpUntil([&] {
        const Seen s = Look(w);
        return s.drawn && s.input && s.opacity == 1.0 && s.width == 989 && s.height == 685;
    }));
    EXPECT_TRUE(PumpUntil([&] { return FocusWithin(w) && ActiveWindow() == w; }))
        << "the focus is in 0x" << std::hex << FocusOwner() << " and the active window is 0x"
        << ActiveWindow() << ", not the placed window 0x" << w;

    DeleteWindow(w);
    EXPECT_EQ(program.WaitExit(), 0) << program.Ending();
}

TEST_F(UnseenTest, TheFirstFrameSeenAtPlacementIsTheDrawnPage) {
    ASSERT_TRUE(HasWindowManager());
    // The pointer away from the page, whose looks change under it.
    MovePointer(0, 0);
    const Rect placed{17, 31, 989, 685}; // on a 1024 x 768 screen
    // The start view: the client area below the caption and the tab strip.
    const Rect view{placed.x + 3, placed.y + 29 + 17, placed.width - 6, placed.height - 32 - 17};
    ASSERT_TRUE(PumpUntil([&] { return Bare(view); }));

    Program program;
    struct Frame {
        gint64 us;
        double black, page;
    };
    std::vector<Frame> frames;
    gint64 appeared = 0;
    // From the first frame in which anything of the window shows, a while longer: a black frame
    // would follow at once.
    ASSERT_TRUE(PumpUntil([&] {
        const Shot shot = TakeShot(view);
        const gint64 now = g_get_monotonic_time();
        if (!appeared && RootShare(shot) == 1.0)
            return false;
        appeared = appeared ? appeared : now;
        frames.push_back({now - appeared, BlackShare(shot), PageShare(shot)});
        return now - appeared > 600 * 1000;
    })) << "the window never appeared";

    std::string timeline;
    for (const Frame& f : frames)
        timeline += std::to_string(f.us / 1000) + " ms: black " + std::to_string(f.black) +
                    ", page " + std::to_string(f.page) + "\n";
    EXPECT_GT(frames.front().page, 0.01) << "the first frame is no drawn page\n" << timeline;
    for (const Frame& f : frames)
        EXPECT_LT(f.black, 0.001) << "a black frame at " << f.us / 1000 << " ms\n" << timeline;
    DeleteWindow(FindWindow(program.Pid()));
    EXPECT_EQ(program.WaitExit(), 0) << program.Ending();
}

} // namespace
