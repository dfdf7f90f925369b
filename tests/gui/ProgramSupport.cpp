/*
 * Runs a program as a child process, follows its end and its error output from the main loop, and
 * finds and reads its windows on the X server. The child watch stores the wait status and the
 * pipe's reader collects lines, so a test sees the program end only while the loop is pumped, as
 * WaitExit and the destructor do. The windows belong to another process and can vanish between two
 * requests, so FindWindow, FindDialog and Look work inside a GDK error trap.
 */
#include "tests/gui/GuiSupport.h"

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/gui/HiddenFaults.h"
#include "tests/gui/ProgramSupport.h"

namespace gui {

Program::Program(std::vector<std::string> args,
                 const std::map<std::string, std::string>& environment, bool ownProcessGroup,
                 std::function<void()> childSetup, const std::string& executable) {
    std::vector<std::string> argv = {executable.empty() ? SORVANE_DEMO_EXE : executable};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    // Variables named by the caller are left out of the copy and added below only with a value:
    // A=1 and an empty B set A and drop B.
    for (const std::string& e : Glib::listenv())
        if (!environment.count(e))
            env.push_back(e + "=" + Glib::getenv(e));
    for (const auto& [name, value] : environment)
        if (!value.empty())
            env.push_back(name + "=" + value);
    int errFd = -1;
    // Without this flag GLib would reap the child itself, and the watch below could not get its
    // status.
    Glib::spawn_async_with_pipes(
        "", argv, env, Glib::SPAWN_DO_NOT_REAP_CHILD,
        [ownProcessGroup, &childSetup] {
            // Runs in the child before the program starts, making it the leader of a group whose
            // ID is its PID.
            if (ownProcessGroup)
                setpgid(0, 0);
            if (childSetup)
                childSetup();
        },
        &m_pid, nullptr, nullptr, &errFd);
    m_stderr = Glib::IOChannel::create_from_fd(errFd);
    m_stderr->set_close_on_unref(true);
    // ReadErrorOutput reads until nothing is left; on a blocking pipe that would halt the main
    // loop until the program wrote again.
    m_stderr->set_flags(Glib::IO_FLAG_NONBLOCK);
    m_watch =
        Glib::signal_child_watch().connect([this](GPid, int status) { m_status = status; }, m_pid);
    // Read as it comes: a pipe that nobody empties would stop the program at its next line.
    m_reader = Glib::signal_io().connect(
        [this](Glib::IOCondition condition) {
            ReadErrorOutput();
            // False removes the source. A closed pipe stays ready, so keeping it would call this
            // over and over.
            return !(condition & (Glib::IO_HUP | Glib::IO_ERR));
        },
        m_stderr, Glib::IO_IN | Glib::IO_HUP | Glib::IO_ERR);
}

Program::~Program() {
    // Once a status is in, the child has been reaped and its PID may belong to another process, so
    // the signal goes only to one still unreaped.
    if (!m_status) {
        kill(m_pid, SIGKILL);
        PumpUntil([&] { return m_status.has_value(); });
    }
    m_watch.disconnect();
    // Takes in what came after the last callback, so that its warnings are reported below too.
    ReadErrorOutput();
    m_reader.disconnect();
    Glib::spawn_close_pid(m_pid);
    for (const std::string& line : m_warnings)
        ADD_FAILURE() << "the program (" << m_pid << ") said: " << line;
}

// Nothing can mean still running or killed by a signal; Ending tells the two apart.
std::optional<int> Program::WaitExit(int timeoutMs) {
    PumpUntil([&] { return m_status.has_value(); }, timeoutMs);
    if (!m_status || !WIFEXITED(*m_status))
        return std::nullopt;
    return WEXITSTATUS(*m_status);
}

std::string Program::Ending() const {
    if (!m_status)
        return "running";
    if (WIFEXITED(*m_status))
        return "exit " + std::to_string(WEXITSTATUS(*m_status));
    if (WIFSIGNALED(*m_status))
        return "killed by signal " + std::to_string(WTERMSIG(*m_status)) +
               (WCOREDUMP(*m_status) ? " (core dumped)" : "");
    return "status " + std::to_string(*m_status);
}

std::string Program::ErrorOutput() {
    ReadErrorOutput();
    // Only the text is handed over and emptied; warnings found in it stay in m_warnings for the
    // destructor to report.
    return std::exchange(m_unread, {});
}

void Program::ReadErrorOutput() {
    // GLib's own lines: "(name:pid): Domain-WARNING **: 12:00:00.000: message", with "** " in
    // front where there is no domain; the web processes' have their own PIDs.
    static const std::regex logLine(
        R"(\(([^()]*):([0-9]+)\): (?:([^ ]+)-)?(?:WARNING|CRITICAL|ERROR) \*\*: (?:[0-9:.]+: )?(.*))");
    Glib::ustring chunk;
    try {
        while (m_stderr->read_line(chunk) == Glib::IO_STATUS_NORMAL) {
            m_unread += chunk;
            std::smatch m;
            const std::string line = chunk;
            // For "(demo:42): Gtk-WARNING **: 12:00:00.000: text" the groups are demo, 42, Gtk and
            // text; with no domain the third is empty. Acceptance is asked when the line is read,
            // so an ExpectWarning must still be alive then.
            if (std::regex_search(line, m, logLine) && m[2] == std::to_string(m_pid) &&
                !AcceptedWarning(m[3].str(), m[4].str()))
                m_warnings.push_back(line);
        }
    } catch (const Glib::Error&) {
    }
}

std::vector<pid_t> Descendants(pid_t pid) {
    std::vector<pid_t> found;
    Glib::Dir tasks("/proc/" + std::to_string(pid) + "/task");
    for (const std::string& task : tasks) {
        // The kernel lists children by the thread that started them, so every thread's list is
        // read.
        std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + task + "/children");
        for (pid_t child = 0; children >> child;) {
            found.push_back(child);
            // Each child comes before those below it: with children 2 and 3, and 4 below 2, the
            // result is 2, 4, 3.
            const std::vector<pid_t> below = Descendants(child);
            found.insert(found.end(), below.begin(), below.end());
        }
    }
    return found;
}

namespace {

// Searches depth first, since a window manager puts the client inside a frame. PID and caption
// must both fit, and the first match ends the search; a window that cannot be queried counts as
// having nothing below it.
Window FindWindowBelow(GPid pid, Window root, Display* dpy) {
    Window r = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(dpy, root, &r, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        if (Property(children[i], "_NET_WM_PID", XA_CARDINAL, dpy) == std::to_string(pid) &&
            Property(children[i], "_NET_WM_NAME", XInternAtom(dpy, "UTF8_STRING", False), dpy) ==
                "Sorvane V9.1")
            found = children[i];
        else
            found = FindWindowBelow(pid, children[i], dpy);
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

Window FindWindow(GPid pid, Display* dpy) {
    // Windows of the starting program come and go while the tree is walked; reading one that has
    // just gone is no error here. (GDK ignores errors on a connection it did not open.)
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    const Window found = FindWindowBelow(pid, DefaultRootWindow(dpy), dpy);
    // Lets errors from requests already sent arrive while the trap is still set.
    XSync(dpy, False);
    gdk_x11_display_error_trap_pop_ignored(display);
    return found;
}

Window FindDialog(GPid pid, const char* title) {
    Display* dpy = ServerDisplay();
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    // The main window matters only without a title, where it has to be left out of the matches.
    const Window main = title ? 0 : FindWindow(pid);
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
        // The top window itself is a candidate as well, for a client that has no frame; below it
        // only direct children are looked at.
        std::vector<Window> candidates = {frames[i]};
        if (XQueryTree(dpy, frames[i], &r, &p, &clients, &n) && clients)
            candidates.insert(candidates.end(), clients, clients + n);
        for (Window w : candidates) {
            XWindowAttributes a{};
            const std::string name = Property(w, "_NET_WM_NAME", utf8);
            if (Property(w, "_NET_WM_PID", XA_CARDINAL) == std::to_string(pid) &&
                (title ? name == title : !name.empty() && w != main) &&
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

Seen Look(Window w, Display* dpy) {
    // A window that the program has destroyed meanwhile is seen as nothing.
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    XSync(dpy, False);
    // Zeroed first, so a failed request leaves a size of 0 and a window that is not viewable.
    XWindowAttributes a{};
    XGetWindowAttributes(dpy, w, &a);
    Seen s{};
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a frame; translating the
    // window's own corner gives root coordinates.
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &s.x, &s.y, &child);
    s.width = a.width;
    s.height = a.height;
    s.viewable = a.map_state == IsViewable;
    s.opacity = Opacity(w, dpy);
    for (auto [kind, shown] : {std::pair{ShapeInput, &s.input}, {ShapeBounding, &s.drawn}}) {
        int rects = 0, ordering = 0;
        if (XRectangle* r = XShapeGetRectangles(dpy, w, kind, &rects, &ordering))
            XFree(r);
        *shown = rects > 0;
    }
    XSync(dpy, False);
    gdk_x11_display_error_trap_pop_ignored(display);
    return s;
}

void DeleteWindow(Window w) {
    Display* dpy = ServerDisplay();
    // This is a request that the program handles in its own way, so the window may stay open;
    // destroying it from here would bypass that handling.
    SendClientMessage(w, w, "WM_PROTOCOLS", long(XInternAtom(dpy, "WM_DELETE_WINDOW", False)),
                      CurrentTime, NoEventMask);
}

} // namespace gui
