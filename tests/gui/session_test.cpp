// The end of a session as the real program meets it in its own process: the signals a session
// manager, a closed terminal and Ctrl+C send, while it runs and while it starts, and an X server
// that goes away under it.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <unistd.h>

#include "platform/Application.h"
#include "search/ServerPaths.h"
#include "tests/gui/GuiSupport.h"
#include "tools/site/DemoSite.h"

// Xlib's macros clash with names in the headers above; it comes last.
#include "tests/gui/ProgramSupport.h"

using namespace sorvane::platform;

namespace {

using namespace gui;

// Whether a signal is in one of the masks of a process's status: "SigCgt" (it has a handler of
// its own), "ShdPnd" (delivered to the process, not yet taken).
bool InMask(pid_t pid, const std::string& mask, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(mask + ":", 0) == 0)
            return (std::stoull(line.substr(mask.size() + 1), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// The lines of standard error that match, of all that the program and its web processes wrote
// there.
std::vector<std::string> Lines(const std::string& output,
                               const std::function<bool(const std::string&)>& match) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (match(line))
            lines.push_back(line);
    return lines;
}
// What the program's own process logged through GLib: "(name:PID): Domain-LEVEL **: ...".
std::vector<std::string> OwnLogLines(const std::string& output, GPid pid) {
    std::string mark = ":"; // appended to: GCC 12 at -O3 warns falsely on "..." + std::string
    mark += std::to_string(pid);
    mark += "):";
    return Lines(output, [&](const std::string& line) { return line.find(mark) != line.npos; });
}
// Everything but the web processes' own log and blank lines.
std::vector<std::string> ProgramLines(const std::string& output) {
    return Lines(output, [](const std::string& line) {
        return !line.empty() && line.find("(WebKitWebProcess:") == line.npos &&
               line.find("(WebKitNetworkProcess:") == line.npos;
    });
}

// Watches, on a connection of its own, for a window withdrawn by its client: the client's
// withdrawal sends a synthetic UnmapNotify to the root, which the server's own clean-up of a
// vanished client never does.
class WithdrawalWatch {
public:
    explicit WithdrawalWatch(Window w) : m_window(w), m_dpy(XOpenDisplay(nullptr)) {
        XSelectInput(m_dpy, DefaultRootWindow(m_dpy), SubstructureNotifyMask);
        XSync(m_dpy, False);
    }
    ~WithdrawalWatch() { XCloseDisplay(m_dpy); }
    bool Withdrawn() {
        XSync(m_dpy, False);
        bool seen = false;
        while (XPending(m_dpy)) {
            XEvent e;
            XNextEvent(m_dpy, &e);
            seen = seen ||
                   (e.type == UnmapNotify && e.xunmap.send_event && e.xunmap.window == m_window);
        }
        return seen;
    }

private:
    Window m_window;
    Display* m_dpy;
};

// Holds every other client of the X server: a program cannot open its display meanwhile.
class ServerGrab {
public:
    ServerGrab() {
        XGrabServer(ServerDisplay());
        XSync(ServerDisplay(), False);
    }
    ~ServerGrab() { Release(); }
    void Release() {
        XUngrabServer(ServerDisplay());
        XSync(ServerDisplay(), False);
    }
};

// A server of the test's own that says on its standard output, in one line, where it listens;
// ended by its PID.
class PrivateDaemon {
public:
    explicit PrivateDaemon(const std::vector<std::string>& argv) {
        int out = -1;
        Glib::spawn_async_with_pipes("", argv,
                                     Glib::SPAWN_SEARCH_PATH | Glib::SPAWN_DO_NOT_REAP_CHILD |
                                         Glib::SPAWN_STDERR_TO_DEV_NULL,
                                     Glib::SlotSpawnChildSetup(), &m_pid, nullptr, &out, nullptr);
        m_watch = Glib::signal_child_watch().connect([this](GPid, int) { m_ended = true; }, m_pid);
        auto channel = Glib::IOChannel::create_from_fd(out);
        channel->set_close_on_unref(true);
        channel->set_flags(Glib::IO_FLAG_NONBLOCK);
        std::string text;
        PumpUntil([&] {
            Glib::ustring chunk;
            try {
                if (channel->read_line(chunk) == Glib::IO_STATUS_NORMAL)
                    text += chunk;
            } catch (const Glib::Error&) {
            }
            return m_ended || (!text.empty() && text.back() == '\n');
        });
        if (!text.empty() && text.back() == '\n')
            m_line = text.substr(0, text.size() - 1);
    }
    ~PrivateDaemon() {
        if (!m_ended)
            End(SIGKILL);
        m_watch.disconnect();
        Glib::spawn_close_pid(m_pid);
    }
    // What it said, empty if it did not start.
    const std::string& Line() const { return m_line; }
    bool End(int signal) {
        kill(m_pid, signal);
        return PumpUntil([&] { return m_ended; }, 10000);
    }

private:
    GPid m_pid = 0;
    sigc::connection m_watch;
    bool m_ended = false;
    std::string m_line;
};

// An Xvfb of the test's own; it says its display number once it listens.
class PrivateServer : public PrivateDaemon {
public:
    PrivateServer()
        : PrivateDaemon({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten",
                         "tcp", "-noreset"}) {}
    std::string Name() const { return Line().empty() ? "" : ":" + Line(); }
};

// A session bus of the test's own, as a desktop session has one (the engine's sandbox gives each
// web process a proxy to it); it says its address once it listens.
class PrivateBus : public PrivateDaemon {
public:
    PrivateBus() : PrivateDaemon({"dbus-daemon", "--session", "--nofork", "--print-address=1"}) {}
    const std::string& Address() const { return Line(); }
};

// The names in a folder, none where there is no folder.
std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename());
    return names;
}

class SessionTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        Gtk::Main::init_gtkmm_internals();
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    }
    // The program's window, placed over its start page, on the display of the connection.
    Window WaitPlaced(Program& program, Display* dpy = ServerDisplay()) {
        Window w = 0;
        PumpUntil([&] {
            if (!w)
                w = FindWindow(program.Pid(), dpy);
            if (!w)
                return false;
            const Seen s = Look(w, dpy);
            // Shown: under a compositor the waiting window keeps its shape, unseen and untouchable.
            return s.width == 989 && s.height == 685 && s.drawn && s.input && s.opacity == 1.0;
        });
        return w;
    }

    sorvane::site::DemoSite site{{"127.0.0.1", "127.0.0.2"}, SORVANE_DEMO_PORT};
};

// The engine starts the result view's web process with the first switch to shop search, and a
// web process that is still starting registers on the session bus. A window closed then once made
// that process log a GLib critical on its way out, and every start left the sandbox's folders of
// its web processes behind.
TEST_F(SessionTest, AWindowClosedWhileItsFirstResultPageLoadsEndsQuietlyAndLeavesNoFolders) {
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not start";
    const std::string runtime = Glib::build_filename(Glib::get_tmp_dir(), "sorvane-runtime-XXXXXX");
    std::vector<char> name(runtime.begin(), runtime.end());
    name.push_back('\0');
    ASSERT_NE(g_mkdtemp(name.data()), nullptr);
    const std::filesystem::path folders = std::filesystem::path(name.data()) / ".flatpak";
    // Another program's folder, which stays.
    std::filesystem::create_directories(folders / "webkit-1-1");
    site.SetHang(sorvane::ShopSearchPath, true);

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Program program(
            {}, {{"DBUS_SESSION_BUS_ADDRESS", bus.Address()}, {"XDG_RUNTIME_DIR", name.data()}});
        const Window w = WaitPlaced(program);
        ASSERT_NE(w, 0u);
        // The shop tab, 3 + 86 and 29 + 8 pixels into the window, clicked as a user would.
        const Seen s = Look(w);
        ClickAt(s.x + 89, s.y + 37);
        ASSERT_TRUE(PumpUntil([&] { return site.HungCount() == 1; }));
        DeleteWindow(w);
        EXPECT_EQ(program.WaitExit(), 0) << program.Ending();
        for (const std::string& line : Lines(program.ErrorOutput(), [](const std::string& line) {
                 return line.find("CRITICAL") != line.npos;
             }))
            ADD_FAILURE() << line;
        std::string ours = "webkit-";
        ours += std::to_string(program.Pid());
        ours += '-';
        for (const std::string& folder : Names(folders))
            EXPECT_NE(folder.rfind(ours, 0), 0u) << folder << " was left behind";
        EXPECT_TRUE(std::filesystem::exists(folders / "webkit-1-1"));
        site.ReleaseHung();
    }
    std::filesystem::remove_all(name.data());
}

struct SessionSignal {
    int signal;
    bool toGroup; // to the program and its web processes at once, as a terminal sends it
    const char* sender;
};

class SessionSignalTest : public SessionTest, public testing::WithParamInterface<SessionSignal> {};

TEST_P(SessionSignalTest, ClosesTheWindowTearsDownAndEndsWithZero) {
    Program program({}, {}, GetParam().toGroup);
    const Window w = WaitPlaced(program);
    ASSERT_NE(w, 0u);
    const std::vector<pid_t> below = Descendants(program.Pid());
    ASSERT_FALSE(below.empty()) << "no web processes";
    WithdrawalWatch watch(w);
    const std::string started = program.ErrorOutput();

    kill(GetParam().toGroup ? -program.Pid() : program.Pid(), GetParam().signal);
    EXPECT_EQ(program.WaitExit(), 0) << program.Ending();
    // The close path withdrew the window, as the close button does.
    EXPECT_TRUE(watch.Withdrawn());
    // The web processes went with it, and its own process had nothing to complain about on the
    // way out.
    EXPECT_TRUE(PumpUntil([&] {
        for (pid_t pid : below)
            if (!Ended(pid))
                return false;
        return true;
    }));
    for (const std::string& line : OwnLogLines(started + program.ErrorOutput(), program.Pid()))
        ADD_FAILURE() << line;
}

INSTANTIATE_TEST_SUITE_P(Senders, SessionSignalTest,
                         testing::Values(SessionSignal{SIGTERM, false, "SessionManager"},
                                         SessionSignal{SIGTERM, true, "SessionManagerToAll"},
                                         SessionSignal{SIGHUP, true, "ClosedTerminal"},
                                         SessionSignal{SIGINT, true, "CtrlC"}),
                         [](const auto& info) { return std::string(info.param.sender); });

// A dialog that is not the program's own, the file chooser of a page in either view, open when
// the session ends: the chooser takes windows of its own with it when it is answered.
TEST_P(SessionSignalTest, ClosesAndEndsWithZeroWhileAPagesFileChooserIsOpen) {
    // The page's button fills the view and opens its file input; it says when the pointer is
    // over it and when it is clicked.
    const std::string page =
        "<!DOCTYPE html><html><body style='margin:0'><input type='file' id='file' "
        "style='display:none'><button style='position:fixed;left:0;top:0;width:100%;height:100%' "
        "onmousemove=\"fetch('/pointer')\" "
        "onclick=\"fetch('/clicked'); document.getElementById('file').click()\">choose</button>"
        "</body></html>";
    site.SetPage("/index2.html", "text/html; charset=utf-8", page);
    site.SetPage("/soft/pelund/shop.php", "text/html; charset=utf-8", page);
    for (const char* path : {"/pointer", "/clicked"})
        site.SetPage(path, "text/plain", "");
    for (bool resultView : {false, true}) {
        SCOPED_TRACE(resultView ? "the result view" : "the start view");
        site.ClearRequests();
        // GTK's own chooser, in the program's process; its settings kept in memory.
        Program program({}, {{"GTK_USE_PORTAL", "0"}, {"GSETTINGS_BACKEND", "memory"}},
                        GetParam().toGroup);
        const Window w = WaitPlaced(program);
        ASSERT_NE(w, 0u);
        Seen s = Look(w);
        if (resultView) {
            ClickAt(s.x + 87, s.y + 38); // the shop tab
            ASSERT_TRUE(PumpUntil([&] { return site.CountFor("/soft/pelund/shop.php") == 1; }));
            ASSERT_TRUE(PumpUntil([&] { return Look(w).height == 467; }));
            s = Look(w);
        }
        // Low in the view, under the shop strip.
        const int px = s.x + s.width / 2, py = s.y + s.height - 60;
        bool nudge = false;
        ASSERT_TRUE(PumpUntil([&] {
            MovePointer(px + (nudge = !nudge), py);
            return site.CountFor("/pointer") > 0;
        }));
        ClickAt(px, py);
        ASSERT_TRUE(PumpUntil([&] { return site.CountFor("/clicked") == 1; }));
        ASSERT_TRUE(PumpUntil([&] { return FindDialog(program.Pid()) != 0; }));
        const std::string before = program.ErrorOutput();

        kill(GetParam().toGroup ? -program.Pid() : program.Pid(), GetParam().signal);
        EXPECT_EQ(program.WaitExit(), 0) << program.Ending();
        for (const std::string& line : OwnLogLines(before + program.ErrorOutput(), program.Pid()))
            ADD_FAILURE() << line;
    }
}

TEST_F(SessionTest, ASignalWhileStartingEndsTheStartCleanlyWithZero) {
    ServerGrab grab;
    Program program;
    // It has begun (its handler is in place) but cannot get past opening the display.
    ASSERT_TRUE(PumpUntil([&] { return InMask(program.Pid(), "SigCgt", SIGTERM); }));
    ASSERT_EQ(FindWindow(program.Pid()), 0u);
    kill(program.Pid(), SIGTERM);
    // Taken while it still waits for the display, and not fatal.
    ASSERT_TRUE(PumpUntil([&] { return !InMask(program.Pid(), "ShdPnd", SIGTERM); }));
    ASSERT_EQ(program.Ending(), "running");
    ASSERT_EQ(FindWindow(program.Pid()), 0u);
    grab.Release();
    EXPECT_EQ(program.WaitExit(), 0) << program.Ending();
    EXPECT_TRUE(OwnLogLines(program.ErrorOutput(), program.Pid()).empty());
}

class LostDisplayTest : public SessionTest, public testing::WithParamInterface<int> {};

TEST_P(LostDisplayTest, EndsAtOnceWithItsOwnCodeAndOneLine) {
    PrivateServer server;
    ASSERT_FALSE(server.Name().empty()) << "Xvfb did not start";
    Program program({}, {{"DISPLAY", server.Name()}, {"WAYLAND_DISPLAY", ""}});
    {
        Display* dpy = XOpenDisplay(server.Name().c_str());
        ASSERT_NE(dpy, nullptr);
        const Window w = WaitPlaced(program, dpy);
        // Closed before the server goes: a broken connection would end this test instead.
        XCloseDisplay(dpy);
        ASSERT_NE(w, 0u);
    }
    program.ErrorOutput();

    ASSERT_TRUE(server.End(GetParam()));
    EXPECT_EQ(program.WaitExit(), TApplication::DisplayLostExitCode) << program.Ending();
    EXPECT_EQ(ProgramLines(program.ErrorOutput()),
              std::vector<std::string>{std::string(SORVANE_TITLE) +
                                       ": lost the connection to the X display " + server.Name()});
}

// The server ending (as at the end of a session) and the server dying.
INSTANTIATE_TEST_SUITE_P(Servers, LostDisplayTest, testing::Values(SIGTERM, SIGKILL),
                         [](const auto& info) {
                             return std::string(info.param == SIGTERM ? "Ended" : "Killed");
                         });

} // namespace
