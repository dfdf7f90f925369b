/*
 * Sends a key chord as XTest events; the modifiers come up in the order they went down, not in
 * reverse.
 */
#include "tests/gui/KeyChord.h"

// gtkmm before Xlib, whose macros have common names.
#include "tests/gui/GuiSupport.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace gui {

void PressChord(std::initializer_list<unsigned> modifierKeysyms, unsigned keysym) {
    Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    const auto code = [&](unsigned sym) { return XKeysymToKeycode(dpy, sym); };
    for (unsigned m : modifierKeysyms)
        XTestFakeKeyEvent(dpy, code(m), True, CurrentTime);
    XTestFakeKeyEvent(dpy, code(keysym), True, CurrentTime);
    XTestFakeKeyEvent(dpy, code(keysym), False, CurrentTime);
    for (unsigned m : modifierKeysyms)
        XTestFakeKeyEvent(dpy, code(m), False, CurrentTime);
    // Xlib may still hold the events in its buffer; the round trip sends them and waits until they
    // are handled.
    XRoundTrip();
}

} // namespace gui
