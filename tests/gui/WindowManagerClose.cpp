// Apart from the tests, because Xlib's macros (Button1, Screen, None) collide with the program's
// names and with GoogleTest.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "tests/gui/XWindows.h"

namespace gui {

// Closes a toplevel as the window manager's close does: a request to the window manager, which
// then asks the program to delete the window.
void AskWindowManagerToClose(GtkWindow* window) {
    // From a pager or taskbar (source 2), that is for the user.
    SendClientMessage(DefaultRootWindow(ServerDisplay()),
                      gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window))),
                      "_NET_CLOSE_WINDOW", CurrentTime, 2,
                      SubstructureRedirectMask | SubstructureNotifyMask);
}

} // namespace gui
