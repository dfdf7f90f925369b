/*
 * Reads window properties from the X server and sends client messages, over the connection that
 * GDK holds. Each property reader interns the name, fetches the value in one request and frees
 * Xlib's buffer before it returns, so callers get copies. An absent property gives false, an empty
 * string or an empty list.
 */
#include "tests/gui/XWindows.h"

#include <gdk/gdkx.h>

namespace gui {

Display* ServerDisplay() {
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

bool HasProperty(Window w, const char* name, Display* dpy) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The request also succeeds for a missing property, with type None (0), so the type decides.
    const bool found =
        XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        type != 0;
    if (data)
        XFree(data);
    return found;
}

std::string Property(Window w, const char* name, Atom type, Display* dpy) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string result;
    // The length counts 32-bit units: 1024 of them return at most 4096 bytes of text.
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1024, False, type, &actual,
                           &format, &count, &after, &data) == Success &&
        data) {
        // A property of another type comes back with its real format but no items, hence the check
        // of count before the first long is read.
        if (format == 8)
            result.assign(reinterpret_cast<char*>(data), count);
        else if (format == 32 && count > 0)
            result = std::to_string(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return result;
}

std::vector<unsigned long> Cardinals(Window w, const char* name, Atom type, Display* dpy) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1 << 20, False, type, &actual,
                           &format, &count, &after, &data) == Success &&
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

double Opacity(Window w, Display* dpy) {
    // The full 32-bit range maps to 0.0 to 1.0: 0x80000000 gives about 0.5.
    const std::vector<unsigned long> opacity =
        Cardinals(w, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL, dpy);
    return opacity.empty() ? 1.0 : double(opacity.front()) / 0xffffffffu;
}

void SendClientMessage(Window target, Window about, const char* type, long data0, long data1,
                       long mask) {
    Display* dpy = ServerDisplay();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = about;
    e.xclient.message_type = XInternAtom(dpy, type, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = data0;
    e.xclient.data.l[1] = data1;
    XSendEvent(dpy, target, False, mask, &e);
    // Flushes the event and waits for the server to process it, not for the receiver to act on it.
    XSync(dpy, False);
}

} // namespace gui
