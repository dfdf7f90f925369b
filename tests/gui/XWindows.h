#pragma once

// The test's connection to the X server: the properties of windows as the server has them, and
// messages about windows. Include it after gtkmm's headers: it brings Xlib, whose macros clash
// with names in them.

#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace gui {

// The test's own connection to the X server, the one GDK opened.
Display* ServerDisplay();

// Whether the window has the property, of any type.
bool HasProperty(Window w, const char* name, Display* dpy = ServerDisplay());
// A property of a window: an 8-bit text, or the first item of a 32-bit one as a number.
std::string Property(Window w, const char* name, Atom type, Display* dpy = ServerDisplay());
// A 32-bit property as its items.
std::vector<unsigned long> Cardinals(Window w, const char* name, Atom type = XA_CARDINAL,
                                     Display* dpy = ServerDisplay());
// The _NET_WM_WINDOW_OPACITY of a window, 1.0 where none is set.
double Opacity(Window w, Display* dpy = ServerDisplay());

// Sends a 32-bit client message about a window to a window (the root for the window manager)
// with the event mask, and waits until the server has it.
void SendClientMessage(Window target, Window about, const char* type, long data0, long data1,
                       long mask);

} // namespace gui
