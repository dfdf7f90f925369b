// sorvane-observer [--timeout SECONDS] [--hold SECONDS] [--verbose] -- COMMAND [ARGS...]
//
// Starts COMMAND and watches the X server, from outside the process, for the moment one of its
// top-level windows (by _NET_WM_PID) is placed: mapped and viewable, 989 x 685, and opaque (no
// _NET_WM_WINDOW_OPACITY, or 0xffffffff). The clock starts just before the fork.
//
// It writes lines to standard output:
//   pid PID                 when COMMAND has been started
//   placed SECONDS WINDOW   at the placement (WINDOW in hex)
//   exited STATUS           if COMMAND ends first
//   timeout                 if nothing was placed within the time
// After the placement it keeps COMMAND running until its standard input ends or reads "end" (at
// most --hold seconds, 300 unless told), then ends COMMAND by its PID (SIGTERM, SIGKILL after
// 5 s) and writes "ended". COMMAND's own
// output goes to standard error. With --verbose every change of a watched window goes to
// standard error with its time.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr int PlacedWidth = 989, PlacedHeight = 685;

double Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Windows vanish while we look at them; such errors are expected.
int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

struct Watched {
    long pid = -1;
    int width = 0, height = 0;
    bool mapped = false;
    bool opaque = true;
};

class Observer {
public:
    Observer(Display* dpy, bool verbose) : m_dpy(dpy), m_verbose(verbose) {
        m_pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
        m_opacityAtom = XInternAtom(dpy, "_NET_WM_WINDOW_OPACITY", False);
        XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
        XSync(dpy, False);
    }

    void Start(double t0, pid_t pid) {
        m_t0 = t0;
        m_pid = pid;
    }

    // Handles every queued event; returns the placed window, or 0.
    Window Drain() {
        while (XPending(m_dpy)) {
            XEvent e;
            XNextEvent(m_dpy, &e);
            if (Window placed = Handle(e))
                return placed;
        }
        return 0;
    }

private:
    Window Handle(const XEvent& e) {
        const Window root = DefaultRootWindow(m_dpy);
        Window w = 0;
        switch (e.type) {
        case CreateNotify:
            if (e.xcreatewindow.parent != root)
                return 0;
            w = e.xcreatewindow.window;
            Watch(w, e.xcreatewindow.width, e.xcreatewindow.height);
            break;
        case ConfigureNotify:
            w = e.xconfigure.window;
            if (e.xconfigure.event != w || !m_windows.count(w))
                return 0;
            m_windows[w].width = e.xconfigure.width;
            m_windows[w].height = e.xconfigure.height;
            Log(w, "configure");
            break;
        case MapNotify:
            w = e.xmap.window;
            if (e.xmap.event != w || !m_windows.count(w))
                return 0;
            m_windows[w].mapped = true;
            Log(w, "map");
            break;
        case UnmapNotify:
            w = e.xunmap.window;
            if (e.xunmap.event != w || !m_windows.count(w))
                return 0;
            m_windows[w].mapped = false;
            Log(w, "unmap");
            break;
        case DestroyNotify:
            if (e.xdestroywindow.event == e.xdestroywindow.window)
                m_windows.erase(e.xdestroywindow.window);
            return 0;
        case PropertyNotify:
            w = e.xproperty.window;
            if (!m_windows.count(w))
                return 0;
            if (e.xproperty.atom == m_pidAtom) {
                m_windows[w].pid = ReadCardinal(w, m_pidAtom, -1);
                Log(w, "pid");
            } else if (e.xproperty.atom == m_opacityAtom) {
                m_windows[w].opaque = e.xproperty.state == PropertyDelete ||
                                      ReadCardinal(w, m_opacityAtom, 0xffffffffL) == 0xffffffffL;
                Log(w, "opacity");
            } else {
                return 0;
            }
            break;
        default:
            return 0;
        }
        return IsPlaced(w) ? w : 0;
    }

    void Watch(Window w, int width, int height) {
        // Select first, then read what was set before, so that no change falls in between.
        XSelectInput(m_dpy, w, StructureNotifyMask | PropertyChangeMask);
        Watched state;
        state.width = width;
        state.height = height;
        XWindowAttributes a{};
        if (XGetWindowAttributes(m_dpy, w, &a)) {
            state.width = a.width;
            state.height = a.height;
            state.mapped = a.map_state != IsUnmapped;
        }
        state.pid = ReadCardinal(w, m_pidAtom, -1);
        state.opaque = ReadCardinal(w, m_opacityAtom, 0xffffffffL) == 0xffffffffL;
        m_windows[w] = state;
        Log(w, "create");
    }

    bool IsPlaced(Window w) {
        const Watched& s = m_windows[w];
        if (s.pid != m_pid || !s.mapped || !s.opaque || s.width != PlacedWidth ||
            s.height != PlacedHeight)
            return false;
        // Mapped inside an unmapped frame is not on the screen yet.
        XWindowAttributes a{};
        return XGetWindowAttributes(m_dpy, w, &a) && a.map_state == IsViewable;
    }

    long ReadCardinal(Window w, Atom property, long absent) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long value = absent;
        if (XGetWindowProperty(m_dpy, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
            if (format == 32 && count == 1)
                value = long(*reinterpret_cast<unsigned long*>(data) & 0xffffffffUL);
            XFree(data);
        }
        return value;
    }

    void Log(Window w, const char* what) {
        if (!m_verbose)
            return;
        const Watched& s = m_windows[w];
        std::fprintf(stderr, "observer: %.4f 0x%lx %s pid=%ld %dx%d%s%s\n", Now() - m_t0, w, what,
                     s.pid, s.width, s.height, s.mapped ? " mapped" : "",
                     s.opaque ? " opaque" : " transparent");
    }

    Display* m_dpy;
    bool m_verbose;
    Atom m_pidAtom = 0, m_opacityAtom = 0;
    double m_t0 = 0;
    long m_pid = -1;
    std::map<Window, Watched> m_windows;
};

// Waits for the child to end within the time; returns whether it did.
bool Reap(pid_t pid, double seconds, int& status) {
    const double until = Now() + seconds;
    for (int i = 0; i < 10000 && Now() < until; ++i) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || r < 0)
            return true;
        usleep(10000);
    }
    return false;
}

void End(pid_t pid) {
    int status = 0;
    kill(pid, SIGTERM);
    if (!Reap(pid, 5, status)) {
        kill(pid, SIGKILL);
        Reap(pid, 5, status);
    }
}

} // namespace

int main(int argc, char** argv) {
    double timeout = 60, hold = 300;
    bool verbose = false;
    int first = 1;
    for (; first < argc; ++first) {
        if (!std::strcmp(argv[first], "--timeout") && first + 1 < argc)
            timeout = std::atof(argv[++first]);
        else if (!std::strcmp(argv[first], "--hold") && first + 1 < argc)
            hold = std::atof(argv[++first]);
        else if (!std::strcmp(argv[first], "--verbose"))
            verbose = true;
        else if (!std::strcmp(argv[first], "--")) {
            ++first;
            break;
        } else
            break;
    }
    if (first >= argc) {
        std::fprintf(stderr,
                     "usage: sorvane-observer [--timeout SECONDS] [--hold SECONDS] [--verbose] "
                     "-- COMMAND...\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "sorvane-observer: cannot open the X display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    Observer observer(dpy, verbose);

    std::fflush(nullptr);
    const double t0 = Now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("sorvane-observer: fork");
        return 1;
    }
    if (pid == 0) {
        close(ConnectionNumber(dpy));
        dup2(2, 1);
        execvp(argv[first], argv + first);
        std::perror("sorvane-observer: exec");
        _exit(127);
    }
    observer.Start(t0, pid);
    if (verbose)
        std::fprintf(stderr, "observer: clock starts at %.6f\n", t0);
    std::printf("pid %d\n", int(pid));
    std::fflush(stdout);

    // Until the placement, or the child's end, or the time limit.
    Window placed = 0;
    int status = 0;
    while (!placed) {
        placed = observer.Drain();
        if (placed)
            break;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::printf("exited %d\n", status);
            return 1;
        }
        const double left = t0 + timeout - Now();
        if (left <= 0) {
            std::printf("timeout\n");
            std::fflush(stdout);
            End(pid);
            return 1;
        }
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, left < 0.1 ? int(left * 1000) + 1 : 100);
    }
    const double at = Now() - t0;
    std::printf("placed %.6f 0x%lx\n", at, placed);
    std::fflush(stdout);
    XCloseDisplay(dpy);

    // Until our standard input ends or says "end"; the time limit still holds.
    char line[64];
    const double until = Now() + hold;
    while (Now() < until) {
        pollfd fd{0, POLLIN, 0};
        if (poll(&fd, 1, 200) > 0) {
            if (!std::fgets(line, sizeof line, stdin) || !std::strncmp(line, "end", 3))
                break;
        }
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::printf("exited %d\n", status);
            return 1;
        }
    }
    End(pid);
    std::printf("ended\n");
    return 0;
}
