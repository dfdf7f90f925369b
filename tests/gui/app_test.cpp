// The real program as a user starts it: its own process against the demo site on the demo port,
// watched through the X server.

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/gui/GuiSupport.h"
#include "tools/site/DemoSite.h"

// Xlib's macros clash with names in the headers above; it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace {

Display* XDisplay() {
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

// A started copy of the program, ended by its PID if a test leaves it running.
class Program {
public:
    explicit Program(std::vector<std::string> args = {}, bool withDisplay = true) {
        std::vector<std::string> argv = {SORVANE_DEMO_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env;
        for (const std::string& e : Glib::listenv())
            if (withDisplay || (e != "DISPLAY" && e != "WAYLAND_DISPLAY"))
                env.push_back(e + "=" + Glib::getenv(e));
        int errFd = -1;
        Glib::spawn_async_with_pipes("", argv, env, Glib::SPAWN_DO_NOT_REAP_CHILD, {}, &m_pid,
                                     nullptr, nullptr, &errFd);
        m_stderr = Glib::IOChannel::create_from_fd(errFd);
        m_stderr->set_close_on_unref(true);
        m_stderr->set_flags(Glib::IO_FLAG_NONBLOCK);
        m_watch = Glib::signal_child_watch().connect(
            [this](GPid, int status) { m_status = status; }, m_pid);
    }
    ~Program() {
        if (!m_status) {
            kill(m_pid, SIGKILL);
            gui::PumpUntil([&] { return m_status.has_value(); }, 5000);
        }
        m_watch.disconnect();
        Glib::spawn_close_pid(m_pid);
    }

    GPid Pid() const { return m_pid; }
    // The exit code once the program has ended by itself, or nothing within the time.
    std::optional<int> WaitExit(int timeoutMs = 15000) {
        gui::PumpUntil([&] { return m_status.has_value(); }, timeoutMs);
        if (!m_status || !WIFEXITED(*m_status))
            return std::nullopt;
        return WEXITSTATUS(*m_status);
    }
    std::string ErrorOutput() {
        std::string text;
        Glib::ustring chunk;
        try {
            while (m_stderr->read_line(chunk) == Glib::IO_STATUS_NORMAL)
                text += chunk;
        } catch (const Glib::Error&) {
        }
        return text;
    }

private:
    GPid m_pid = 0;
    Glib::RefPtr<Glib::IOChannel> m_stderr;
    sigc::connection m_watch;
    std::optional<int> m_status;
};

std::string Property(Window w, const char* name, Atom type) {
    Display* dpy = XDisplay();
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string result;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1024, False, type, &actual,
                           &format, &count, &after, &data) == Success &&
        data) {
        if (format == 8)
            result.assign(reinterpret_cast<char*>(data), count);
        else if (format == 32 && count > 0)
            result = std::to_string(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return result;
}

// The program's main window: the toplevel with its PID whose title is the caption.
Window FindWindow(GPid pid, Window root = 0) {
    Display* dpy = XDisplay();
    if (!root) {
        // Windows of the starting program come and go while the tree is walked; reading one
        // that has just gone is no error here.
        GdkDisplay* display = gdk_display_get_default();
        gdk_x11_display_error_trap_push(display);
        const Window found = FindWindow(pid, DefaultRootWindow(dpy));
        gdk_x11_display_error_trap_pop_ignored(display);
        return found;
    }
    Window r = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(dpy, root, &r, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        if (Property(children[i], "_NET_WM_PID", XA_CARDINAL) == std::to_string(pid) &&
            Property(children[i], "_NET_WM_NAME", XInternAtom(dpy, "UTF8_STRING", False)) ==
                "Sorvane V9.1")
            found = children[i];
        else
            found = FindWindow(pid, children[i]);
    }
    if (children)
        XFree(children);
    return found;
}

// A 32-bit property as its items.
std::vector<unsigned long> Cardinals(Window w, const char* name) {
    Display* dpy = XDisplay();
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1 << 20, False, XA_CARDINAL,
                           &actual, &format, &count, &after, &data) == Success &&
        data) {
        if (format == 32) {
            // Only the low 32 bits of each long are the item; Xlib may sign-extend them.
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i)
                items.push_back(values[i] & 0xffffffffu);
        }
        XFree(data);
    }
    return items;
}

// One image of _NET_WM_ICON: width, height and width * height pixels as 0xAARRGGBB.
struct IconImage {
    int width = 0, height = 0;
    std::vector<unsigned long> argb;
};

std::vector<IconImage> IconImages(const std::vector<unsigned long>& property) {
    std::vector<IconImage> images;
    for (size_t i = 0; i + 2 <= property.size();) {
        IconImage image{int(property[i]), int(property[i + 1]), {}};
        const size_t n = size_t(image.width) * size_t(image.height);
        if (i + 2 + n > property.size())
            break;
        image.argb.assign(property.begin() + i + 2, property.begin() + i + 2 + n);
        images.push_back(std::move(image));
        i += 2 + n;
    }
    return images;
}

// A committed icon picture in the same form (straight, not premultiplied, alpha).
IconImage Committed(int size) {
    auto pixbuf =
        Gdk::Pixbuf::create_from_file(std::string(SORVANE_SOURCE_DIR) +
                                      "/resources/icons/sorvane-" + std::to_string(size) + ".png");
    IconImage image{pixbuf->get_width(), pixbuf->get_height(), {}};
    for (int y = 0; y < image.height; ++y) {
        const guint8* row = pixbuf->get_pixels() + y * pixbuf->get_rowstride();
        for (int x = 0; x < image.width; ++x) {
            const guint8* p = row + x * pixbuf->get_n_channels();
            image.argb.push_back((unsigned long)p[3] << 24 | (unsigned long)p[0] << 16 |
                                 (unsigned long)p[1] << 8 | p[2]);
        }
    }
    return image;
}

struct Seen {
    int x, y, width, height;
    double opacity;
    bool input;
};

Seen Look(Window w) {
    Display* dpy = XDisplay();
    XSync(dpy, False);
    XWindowAttributes a{};
    XGetWindowAttributes(dpy, w, &a);
    Seen s{};
    Window child = 0;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &s.x, &s.y, &child);
    s.width = a.width;
    s.height = a.height;
    const std::string opacity = Property(w, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL);
    s.opacity = opacity.empty() ? 1.0 : std::stod(opacity) / 0xffffffffu;
    int rects = 0, ordering = 0;
    if (XRectangle* r = XShapeGetRectangles(dpy, w, ShapeInput, &rects, &ordering))
        XFree(r);
    s.input = rects > 0;
    return s;
}

void SendClientMessage(Window target, Window about, const char* type, long data0, long data1,
                       long mask) {
    Display* dpy = XDisplay();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = about;
    e.xclient.message_type = XInternAtom(dpy, type, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = data0;
    e.xclient.data.l[1] = data1;
    XSendEvent(dpy, target, False, mask, &e);
    XSync(dpy, False);
}

// Closes the window as a window manager does: it asks the program to delete it.
void DeleteWindow(Window w) {
    Display* dpy = XDisplay();
    SendClientMessage(w, w, "WM_PROTOCOLS", long(XInternAtom(dpy, "WM_DELETE_WINDOW", False)),
                      CurrentTime, NoEventMask);
}

bool HasWindowManager() {
    return !Property(DefaultRootWindow(XDisplay()), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
}

class ProgramTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        Gtk::Main::init_gtkmm_internals();
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    }
    Window WaitForWindow(Program& program) {
        Window w = 0;
        gui::PumpUntil(
            [&] {
                // Windows come and go while the tree is walked; a vanished one is no failure.
                GdkDisplay* display = gdk_display_get_default();
                gdk_x11_display_error_trap_push(display);
                w = FindWindow(program.Pid());
                gdk_x11_display_error_trap_pop_ignored(display);
                return w != 0;
            },
            20000);
        return w;
    }
    // Starts the program with the start page held unanswered; its window once the page has been
    // asked for.
    std::unique_ptr<Program> StartHeld(Window& w) {
        site.SetHang("/index2.html", true);
        auto program = std::make_unique<Program>();
        w = WaitForWindow(*program);
        if (w)
            gui::PumpUntil([&] { return site.HungCount() == 1; });
        return program;
    }
    bool WaitPlaced(Window w) {
        return gui::PumpUntil([&] {
            const Seen s = Look(w);
            return s.width == 989 && s.height == 685 && s.opacity == 1.0;
        });
    }

    sorvane::site::DemoSite site{{"127.0.0.1", "127.0.0.2"}, SORVANE_DEMO_PORT};
};

TEST_F(ProgramTest, IgnoresItsArgumentsPlacesItselfAndEndsWithZeroWhenClosed) {
    Program program({"--help", "-x", "http://127.0.0.3/other"});
    const Window w = WaitForWindow(program);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(WaitPlaced(w));
    const Seen s = Look(w);
    EXPECT_EQ(s.x, 17); // on a 1024 x 768 screen
    EXPECT_EQ(s.y, 31);
    EXPECT_TRUE(s.input);
    // The taskbar knows the application title; the caption has a space in it.
    EXPECT_EQ(Property(w, "WM_CLASS", XA_STRING), std::string("SorvaneV9.1\0SorvaneV9.1\0", 24));
    EXPECT_EQ(site.CountFor("/index2.html"), 1u);
    for (const auto& r : site.Requests())
        EXPECT_EQ(r.host, site.HostPort(0)) << r.Target();

    if (HasWindowManager())
        SendClientMessage(DefaultRootWindow(XDisplay()), w, "_NET_CLOSE_WINDOW", CurrentTime, 2,
                          SubstructureRedirectMask | SubstructureNotifyMask);
    else
        DeleteWindow(w);
    EXPECT_EQ(program.WaitExit(), 0);
}

TEST_F(ProgramTest, TwoCopiesRunSideBySideEachWithItsOwnWindow) {
    Program first, second;
    const Window a = WaitForWindow(first), b = WaitForWindow(second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_TRUE(WaitPlaced(a));
    EXPECT_TRUE(WaitPlaced(b));
    EXPECT_EQ(site.CountFor("/index2.html"), 2u);
    DeleteWindow(a);
    EXPECT_EQ(first.WaitExit(), 0);
    // The other copy goes on by itself.
    gui::Pump(300);
    EXPECT_EQ(Look(b).width, 989);
    DeleteWindow(b);
    EXPECT_EQ(second.WaitExit(), 0);
}

TEST_F(ProgramTest, StaysUnseenWhileTheStartPageDoesNotAnswerAndAltF4StillCloses) {
    Window w = 0;
    const auto program = StartHeld(w);
    ASSERT_NE(w, 0u);
    ASSERT_EQ(site.CountFor("/index2.html"), 1u);
    gui::Pump(500);
    const Seen s = Look(w);
    EXPECT_EQ(s.width, 521);
    EXPECT_EQ(s.height, 467);
    EXPECT_FALSE(s.input);
    if (HasWindowManager()) {
        EXPECT_EQ(s.opacity, 0.0);
    } else {
        // With no window manager the window really lies above the screen.
        EXPECT_EQ(s.x, 0);
        EXPECT_EQ(s.y, -1000);
    }
    // A user who activates the entry and presses Alt+F4.
    Display* dpy = XDisplay();
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSync(dpy, False);
    gui::Pump(300);
    gui::PressKey(GDK_KEY_F4, GDK_KEY_Alt_L);
    EXPECT_EQ(program->WaitExit(), 0);
}

TEST_F(ProgramTest, PlacesItselfWhenAHeldStartPageFinallyAnswers) {
    Window w = 0;
    const auto program = StartHeld(w);
    ASSERT_NE(w, 0u);
    ASSERT_EQ(site.HungCount(), 1u);
    gui::Pump(300);
    EXPECT_NE(Look(w).width, 989);
    // An error answer is a completed document too.
    site.ReleaseHung(503);
    ASSERT_TRUE(WaitPlaced(w));
    DeleteWindow(w);
    EXPECT_EQ(program->WaitExit(), 0);
}

TEST_F(ProgramTest, GivesTheWindowListEverySizeOfTheCommittedIcon) {
    Program program;
    const Window w = WaitForWindow(program);
    ASSERT_NE(w, 0u);
    std::vector<unsigned long> property;
    gui::PumpUntil([&] { return !(property = Cardinals(w, "_NET_WM_ICON")).empty(); });

    const std::vector<IconImage> images = IconImages(property);
    std::vector<int> sizes;
    for (const IconImage& image : images)
        sizes.push_back(image.width);
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48}));
    for (const IconImage& image : images) {
        SCOPED_TRACE("size " + std::to_string(image.width));
        const IconImage expected = Committed(image.width);
        EXPECT_EQ(image.height, expected.height);
        ASSERT_EQ(image.argb.size(), expected.argb.size());
        for (size_t i = 0; i < image.argb.size(); ++i) {
            if (image.argb[i] != expected.argb[i]) {
                ADD_FAILURE() << "not the committed picture at (" << i % image.width << ", "
                              << i / image.width << "): " << std::hex << image.argb[i]
                              << " instead of " << expected.argb[i];
                break;
            }
        }
    }
}

TEST(NoDisplay, EndsWithOneAndSaysWhyOnStandardError) {
    Program program({}, false);
    EXPECT_EQ(program.WaitExit(), 1);
    const std::string text = program.ErrorOutput();
    EXPECT_NE(text.find("Application Error"), std::string::npos) << text;
    EXPECT_NE(text.find("Exception"), std::string::npos) << text;
    EXPECT_NE(text.find("display"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------------------------
// Closed while a page's dialog is open

// The colour of a point on the screen, as 0xRRGGBB.
unsigned long PixelAt(int x, int y) {
    Display* dpy = XDisplay();
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
    const unsigned long pixel = image ? XGetPixel(image, 0, 0) & 0xffffff : 0;
    if (image)
        XDestroyImage(image);
    return pixel;
}

// A viewable window of the program's other than the main one, such as a dialog, by its title.
Window FindDialog(GPid pid, const char* title) {
    Display* dpy = XDisplay();
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    Window root = 0, parent = 0, *frames = nullptr;
    unsigned int count = 0;
    Window found = 0;
    XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &frames, &count);
    // Under a window manager a client sits in its frame.
    for (unsigned int i = 0; i < count && !found; ++i) {
        Window r = 0, p = 0, *clients = nullptr;
        unsigned int n = 0;
        std::vector<Window> candidates = {frames[i]};
        if (XQueryTree(dpy, frames[i], &r, &p, &clients, &n) && clients)
            candidates.insert(candidates.end(), clients, clients + n);
        for (Window w : candidates) {
            XWindowAttributes a{};
            if (Property(w, "_NET_WM_PID", XA_CARDINAL) == std::to_string(pid) &&
                Property(w, "_NET_WM_NAME", XInternAtom(dpy, "UTF8_STRING", False)) == title &&
                XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable)
                found = w;
        }
        if (clients)
            XFree(clients);
    }
    if (frames)
        XFree(frames);
    gdk_x11_display_error_trap_pop_ignored(display);
    return found;
}

// Whether the keyboard focus is on the window or inside it (GDK focuses a child of its own).
bool FocusIsIn(Window w) {
    Display* dpy = XDisplay();
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    while (focus && focus != PointerRoot && focus != DefaultRootWindow(dpy)) {
        if (focus == w)
            return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, focus, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        focus = parent;
    }
    return false;
}

TEST_F(ProgramTest, EndsWithZeroWhenClosedWhileAPagesDialogIsOpen) {
    if (!HasWindowManager())
        GTEST_SKIP() << "the window manager's close needs one";
    const struct {
        const char* dialog;
        const char* script;
    } dialogs[] = {
        {"a script dialog", "alert('Hello')"},
        {"the print dialog", "print()"},
    };
    const struct {
        const char* way;
        std::function<void(Window, const Seen&)> close;
    } ways[] = {
        {"the window's close button",
         [](Window, const Seen& s) { gui::ClickAt(s.x + s.width - 17, s.y + 15); }},
        {"Alt+F4",
         [](Window w, const Seen& s) {
             // The window given the keyboard as a user would: a click on its tab strip, beside
             // the tabs, above where the dialogs stand.
             gui::ClickAt(s.x + s.width / 2, s.y + 38);
             gui::PumpUntil([&] { return FocusIsIn(w); });
             gui::PressKey(GDK_KEY_F4, GDK_KEY_Alt_L);
         }},
        {"the window manager's close",
         [](Window w, const Seen&) {
             SendClientMessage(DefaultRootWindow(XDisplay()), w, "_NET_CLOSE_WINDOW", CurrentTime,
                               2, SubstructureRedirectMask | SubstructureNotifyMask);
         }},
    };
    for (const auto& d : dialogs)
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(d.dialog) + ", closed by " + way.way);
            site.SetPage("/index2.html", "text/html; charset=utf-8",
                         std::string("<!DOCTYPE html><html><body style='margin:0;background:#fff'>"
                                     "<button style='position:fixed;left:0;top:0;width:100%;"
                                     "height:100%;border:0;background:#fff' onclick=\"") +
                             d.script + "\">go</button></body></html>");
            Program program;
            const Window w = WaitForWindow(program);
            ASSERT_NE(w, 0u);
            ASSERT_TRUE(WaitPlaced(w));
            const Seen s = Look(w);
            // Near the corner of the page, away from where dialogs stand.
            const int px = s.x + 60, py = s.y + 120;
            gui::ClickAt(px, py);
            // The print dialog is a window of its own; a script dialog darkens the page.
            const bool print = std::string(d.script) == "print()";
            ASSERT_TRUE(gui::PumpUntil([&] {
                return print ? FindDialog(program.Pid(), "Print") != 0
                             : (PixelAt(px, py) & 0xff) < 0x90;
            })) << std::hex
                << PixelAt(px, py);
            way.close(w, s);
            EXPECT_EQ(program.WaitExit(), 0);
        }
}

} // namespace
