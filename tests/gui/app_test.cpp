// The real program as a user starts it: its own process against the demo site on the demo port,
// watched through the X server.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <sys/wait.h>
#include <unistd.h>

#include "search/ServerPaths.h"
#include "tests/gui/GuiSupport.h"
#include "tools/site/DemoSite.h"

// Xlib's macros clash with names in the headers above; it comes last.
#include "tests/gui/ProgramSupport.h"

namespace {

using namespace gui;

constexpr const char* StartPath = sorvane::StartPagePath;

// The application title of a version: the name and the major and minor version, no blank.
std::string TitleOf(const std::string& version) {
    return "SorvaneV" + version.substr(0, version.find('.', version.find('.') + 1));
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
        site.SetHang(StartPath, true);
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
    const std::string title = TitleOf(SORVANE_VERSION);
    EXPECT_EQ(title, SORVANE_TITLE);
    EXPECT_EQ(Property(w, "WM_CLASS", XA_STRING), title + '\0' + title + '\0');
    // The start page at the path its server knows, written out: the other tests take it from the
    // program.
    EXPECT_EQ(site.CountFor("/index2.html"), 1u);
    for (const auto& r : site.Requests())
        EXPECT_EQ(r.host, site.HostPort(0)) << r.Target();

    if (HasWindowManager())
        SendClientMessage(DefaultRootWindow(ServerDisplay()), w, "_NET_CLOSE_WINDOW", CurrentTime,
                          2, SubstructureRedirectMask | SubstructureNotifyMask);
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
    EXPECT_EQ(site.CountFor(StartPath), 2u);
    DeleteWindow(a);
    EXPECT_EQ(first.WaitExit(), 0);
    // The other copy goes on by itself: had it followed the first, it would be going by now.
    gui::Pump(300);
    EXPECT_EQ(Look(b).width, 989);
    DeleteWindow(b);
    EXPECT_EQ(second.WaitExit(), 0);
}

TEST_F(ProgramTest, StaysUnseenWhileTheStartPageDoesNotAnswerAndAltF4StillCloses) {
    Window w = 0;
    const auto program = StartHeld(w);
    ASSERT_NE(w, 0u);
    ASSERT_EQ(site.CountFor(StartPath), 1u);
    ASSERT_TRUE(gui::PumpUntil([&] { return Look(w).viewable; }));
    // Mapped, with its page asked for: a placement it should not make would come now.
    gui::Pump(300);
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
    Display* dpy = ServerDisplay();
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    // The window manager, which takes Alt+F4 for the window it knows to have the focus, has
    // seen the focus change before the key.
    gui::WindowManagerRoundTrip();
    gui::PressKey(GDK_KEY_F4, GDK_KEY_Alt_L);
    EXPECT_EQ(program->WaitExit(), 0);
}

TEST_F(ProgramTest, PlacesItselfWhenAHeldStartPageFinallyAnswers) {
    Window w = 0;
    const auto program = StartHeld(w);
    ASSERT_NE(w, 0u);
    ASSERT_EQ(site.HungCount(), 1u);
    // Its page asked for and held: a placement it should not make would come now.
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
    site.SetPage(StartPath, "text/html; charset=utf-8",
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
    site.SetPage(StartPath, "text/html; charset=utf-8",
                 "<!DOCTYPE html><title>run 2</title><script>"
                 "fetch('/report?kept=' + localStorage.getItem('kept'));</script>");
    Program second;
    const Window w = WaitForWindow(second);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(gui::PumpUntil([&] { return site.CountFor("/report") == 1; }));
    const auto starts = site.RequestsFor(StartPath);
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
    EXPECT_EQ(Entries(data), std::vector<std::string>{"sorvane"});
    const std::vector<std::string> cached = Entries(cache);
    EXPECT_NE(std::find(cached.begin(), cached.end(), "sorvane"), cached.end())
        << testing::PrintToString(cached);
    const std::vector<std::string> kept = Entries(data + "/sorvane");
    EXPECT_NE(std::find(kept.begin(), kept.end(), "cookies.sqlite"), kept.end())
        << testing::PrintToString(kept);
}

// A user signed in with one version starts another.
class UpgradeTest : public ProgramTest {
protected:
    // The user signs in (the answer sets a session cookie) and closes the window.
    void SignIn() {
        site.AddHeader("/signin", "Set-Cookie", "session=s3cr3t; Max-Age=86400; Path=/; HttpOnly");
        site.SetPage(StartPath, "text/html; charset=utf-8",
                     "<!DOCTYPE html><script>fetch('/signin').then(() => fetch('/signed-in'));"
                     "</script>");
        Program program;
        const Window w = WaitForWindow(program);
        ASSERT_NE(w, 0u);
        ASSERT_TRUE(gui::PumpUntil([&] { return site.CountFor("/signed-in") == 1; }));
        ASSERT_TRUE(WaitPlaced(w));
        // The engine's processes may write the cookies a moment after the window has gone: the
        // folders are the next version's only once the whole tree has ended.
        const std::vector<pid_t> tree = gui::Descendants(program.Pid());
        DeleteWindow(w);
        ASSERT_EQ(program.WaitExit(), 0);
        ASSERT_TRUE(gui::PumpUntil([&] { return std::ranges::all_of(tree, gui::Ended); }));
        site.SetPage(StartPath, "text/html; charset=utf-8", "<!DOCTYPE html><title>again</title>");
    }
    // What an earlier version left: the same data, under its title.
    void KeptUnderTheTitle() {
        for (const std::string& base : {data, cache})
            std::filesystem::rename(base + "/sorvane", base + "/SorvaneV9.1");
    }
    // Starts copies of the next version at once; the cookies of their start-page requests, once
    // each has placed its window, and its class.
    std::vector<std::string> StartNext(size_t copies) {
        const size_t before = site.CountFor(StartPath);
        std::vector<std::unique_ptr<Program>> programs;
        for (size_t i = 0; i < copies; ++i)
            programs.push_back(std::make_unique<Program>(std::vector<std::string>{},
                                                         std::map<std::string, std::string>{},
                                                         false, nullptr, SORVANE_NEXT_EXE));
        std::vector<std::string> cookies;
        for (auto& program : programs) {
            const Window w = WaitForWindow(*program);
            if (!w || !WaitPlaced(w))
                return {"no window"};
            const std::string title = TitleOf(SORVANE_NEXT_VERSION);
            EXPECT_EQ(Property(w, "WM_CLASS", XA_STRING), title + '\0' + title + '\0');
            DeleteWindow(w);
            EXPECT_EQ(program->WaitExit(), 0);
        }
        const auto requests = site.RequestsFor(StartPath);
        for (size_t i = before; i < requests.size(); ++i)
            cookies.push_back(requests[i].cookie);
        return cookies;
    }

    const TemporaryFolder home;
    const std::string data = home.Path() + "/data", cache = home.Path() + "/cache";
    const EnvironmentFor xdg{{{"XDG_DATA_HOME", data}, {"XDG_CACHE_HOME", cache}}};
};

TEST_F(UpgradeTest, TheNextVersionSendsTheCookieOfTheLast) {
    SignIn();
    EXPECT_EQ(StartNext(1), std::vector<std::string>{"session=s3cr3t"});
}

TEST_F(UpgradeTest, DataKeptUnderTheTitleOfAnEarlierVersionIsMovedOnceForCopiesStartedTogether) {
    SignIn();
    KeptUnderTheTitle();
    EXPECT_EQ(StartNext(2), (std::vector<std::string>{"session=s3cr3t", "session=s3cr3t"}));
    // Moved, not copied: nothing is left under the earlier name.
    EXPECT_EQ(Entries(data), std::vector<std::string>{"sorvane"});
    const std::vector<std::string> cached = Entries(cache);
    EXPECT_EQ(std::count(cached.begin(), cached.end(), "SorvaneV9.1"), 0)
        << testing::PrintToString(cached);
    EXPECT_EQ(std::count(cached.begin(), cached.end(), "sorvane"), 1)
        << testing::PrintToString(cached);
}

TEST(NoDisplay, EndsWithOneAndSaysWhyOnStandardError) {
    Program program({}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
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
    Display* dpy = ServerDisplay();
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
    const unsigned long pixel = image ? XGetPixel(image, 0, 0) & 0xffffff : 0;
    if (image)
        XDestroyImage(image);
    return pixel;
}

// A viewable window of the program's other than the main one, such as a dialog, by its title.
Window FindDialog(GPid pid, const char* title) {
    Display* dpy = ServerDisplay();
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
    Display* dpy = ServerDisplay();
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
             SendClientMessage(DefaultRootWindow(ServerDisplay()), w, "_NET_CLOSE_WINDOW", CurrentTime,
                               2, SubstructureRedirectMask | SubstructureNotifyMask);
         }},
    };
    for (const auto& d : dialogs)
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(d.dialog) + ", closed by " + way.way);
            site.SetPage("/index2.html", "text/html; charset=utf-8",
                         std::string("<!DOCTYPE html><html><body style='margin:0;background:#fff'>"
                                     "<button style='position:fixed;left:0;top:0;width:100%;"
                                     "height:100%;border:0;background:#fff' "
                                     "onmousemove=\"fetch('/pointer')\" onclick=\"") +
                             d.script + "\">go</button></body></html>");
            site.SetPage("/pointer", "text/plain", "");
            const size_t pointed = site.CountFor("/pointer");
            Program program;
            const Window w = WaitForWindow(program);
            ASSERT_NE(w, 0u);
            ASSERT_TRUE(WaitPlaced(w));
            const Seen s = Look(w);
            // Near the corner of the page, away from where dialogs stand.
            const int px = s.x + 60, py = s.y + 120;
            // The page follows the pointer before it is clicked: a window just placed may take
            // a moment before its page has the pointer.
            bool nudge = false;
            ASSERT_TRUE(gui::PumpUntil([&] {
                gui::MovePointer(px + (nudge = !nudge), py);
                return site.CountFor("/pointer") > pointed;
            }));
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
