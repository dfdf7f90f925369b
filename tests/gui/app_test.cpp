// The real program as a user starts it: its own process against the demo site on the demo port,
// watched through the X server.

#include <algorithm>
#include <filesystem>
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

// A folder of the test's own, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder() {
        gchar* path = g_dir_make_tmp("sorvane-kept-XXXXXX", nullptr);
        m_path = path ? path : "";
        g_free(path);
    }
    ~TemporaryFolder() {
        if (!m_path.empty())
            std::filesystem::remove_all(m_path);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The environment variables of this process that the next program gets, set for a while.
class EnvironmentFor {
public:
    EnvironmentFor(const std::vector<std::pair<std::string, std::string>>& values) {
        for (const auto& [name, value] : values) {
            m_saved.emplace_back(name, g_getenv(name.c_str()) ? g_getenv(name.c_str()) : "");
            g_setenv(name.c_str(), value.c_str(), TRUE);
        }
    }
    ~EnvironmentFor() {
        for (const auto& [name, value] : m_saved)
            value.empty() ? g_unsetenv(name.c_str())
                          : (void)g_setenv(name.c_str(), value.c_str(), TRUE);
    }

private:
    std::vector<std::pair<std::string, std::string>> m_saved;
};

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ProgramTest, KeepsTheEnginesWebsiteDataWithItsCookiesBetweenRunsAndNothingOfItsOwn) {
    const TemporaryFolder home;
    const std::string data = home.Path() + "/data", cache = home.Path() + "/cache";
    const EnvironmentFor xdg({{"XDG_DATA_HOME", data}, {"XDG_CACHE_HOME", cache}});

    // First run: the user signs in (the answer sets a session cookie that scripts cannot read)
    // and the page keeps an item in local storage.
    site.AddHeader("/signin", "Set-Cookie", "session=s3cr3t; Max-Age=86400; Path=/; HttpOnly");
    site.SetPage("/index2.html", "text/html; charset=utf-8",
                 "<!DOCTYPE html><title>run 1</title><script>"
                 "localStorage.setItem('kept', 'yes');"
                 "fetch('/signin').then(() => fetch('/signed-in'));</script>");
    {
        Program first;
        const Window w = WaitForWindow(first);
        ASSERT_NE(w, 0u);
        ASSERT_TRUE(gui::PumpUntil([&] { return site.CountFor("/signed-in") == 1; }));
        EXPECT_EQ(site.RequestsFor("/signed-in")[0].cookie, "session=s3cr3t");
        ASSERT_TRUE(WaitPlaced(w));
        DeleteWindow(w);
        ASSERT_EQ(first.WaitExit(), 0);
    }

    // Second run: the cookie goes with the very first request, and the item is there.
    site.SetPage("/index2.html", "text/html; charset=utf-8",
                 "<!DOCTYPE html><title>run 2</title><script>"
                 "fetch('/report?kept=' + localStorage.getItem('kept'));</script>");
    Program second;
    const Window w = WaitForWindow(second);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(gui::PumpUntil([&] { return site.CountFor("/report") == 1; }));
    const auto starts = site.RequestsFor("/index2.html");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].cookie, "");
    EXPECT_EQ(starts[1].cookie, "session=s3cr3t");
    EXPECT_EQ(site.RequestsFor("/report")[0].query, "kept=yes");
    ASSERT_TRUE(WaitPlaced(w));
    DeleteWindow(w);
    EXPECT_EQ(second.WaitExit(), 0);

    // All of it in the engine's folders under the program's name, and nothing of the program's
    // own. (The cache folder also gets what the desktop's libraries keep there: dconf, Mesa, the
    // engine's sandbox.)
    EXPECT_EQ(Entries(data), std::vector<std::string>{"SorvaneV9.1"});
    const std::vector<std::string> cached = Entries(cache);
    EXPECT_NE(std::find(cached.begin(), cached.end(), "SorvaneV9.1"), cached.end())
        << testing::PrintToString(cached);
    const std::vector<std::string> kept = Entries(data + "/SorvaneV9.1");
    EXPECT_NE(std::find(kept.begin(), kept.end(), "cookies.sqlite"), kept.end())
        << testing::PrintToString(kept);
}

TEST(NoDisplay, EndsWithOneAndSaysWhyOnStandardError) {
    Program program({}, false);
    EXPECT_EQ(program.WaitExit(), 1);
    const std::string text = program.ErrorOutput();
    EXPECT_NE(text.find("Application Error"), std::string::npos) << text;
    EXPECT_NE(text.find("Exception"), std::string::npos) << text;
    EXPECT_NE(text.find("display"), std::string::npos) << text;
}

} // namespace
