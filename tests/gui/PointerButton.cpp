// Apart from the tests, because Xlib's macros (Button1, Screen, None) collide with the program's
// names and with GoogleTest.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace gui {

// Presses or releases a pointer button through XTest, where the pointer is.
void SetPointerButton(unsigned button, bool down) {
    Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XTestFakeButtonEvent(dpy, button, down ? True : False, CurrentTime);
    XSync(dpy, False);
}

} // namespace gui
