// Apart from the tests, because Xlib's macros (Button1, Screen, None) collide with the program's
// names and with GoogleTest.

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace gui {

// Closes a toplevel as the window manager's close does: a request to the window manager, which
// then asks the program to delete the window.
void AskWindowManagerToClose(GtkWindow* window) {
    Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window)));
    e.xclient.message_type = XInternAtom(dpy, "_NET_CLOSE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 2; // from a pager or taskbar, that is for the user
    XSendEvent(dpy, DefaultRootWindow(dpy), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(dpy, False);
}

} // namespace gui
