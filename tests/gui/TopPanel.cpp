// Apart from the tests, because Xlib's macros (Button1, Screen, None) collide with the program's
// names and with GoogleTest.

#include "tests/gui/TopPanel.h"

#include <gdk/gdkx.h>

#include "tests/gui/XWindows.h"

namespace gui {

TopPanel::TopPanel(int height) {
    Display* dpy = ServerDisplay();
    const Window root = DefaultRootWindow(dpy);
    const int width = DisplayWidth(dpy, DefaultScreen(dpy));
    m_window =
        XCreateSimpleWindow(dpy, root, 0, 0, unsigned(width), unsigned(height), 0, 0, 0x303030);
    const Atom dock = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(dpy, m_window, XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
    // Left, right, top, bottom; then the start and end of each edge's stretch.
    const long strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0};
    XChangeProperty(dpy, m_window, XInternAtom(dpy, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
    XChangeProperty(dpy, m_window, XInternAtom(dpy, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 4);
    XMapWindow(dpy, m_window);
    XSync(dpy, False);
}

TopPanel::~TopPanel() {
    XDestroyWindow(ServerDisplay(), m_window);
    XSync(ServerDisplay(), False);
}

} // namespace gui
