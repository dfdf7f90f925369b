/*
 * Plays the user for the display tests and reads back what came of it. Pointer and key events go
 * in through the XTest extension, and window state is read from the X server as well as from GTK,
 * since the two agree only after events have travelled between them. The functions that send input
 * therefore end with a round trip, so that GTK has taken the events before the test goes on. Waits
 * run the main loop through PumpUntil and give up at its time limit, so callers must check what
 * they return.
 */
#include "tests/gui/GuiSupport.h"

#include "tests/gui/XWindows.h"

#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

namespace gui {

namespace {

// A GTK window has no GDK window until it is realized; 0 stands for that.
Window XidOf(Gtk::Window& window) {
    auto gdkWindow = window.get_window();
    return gdkWindow ? gdk_x11_window_get_xid(gdkWindow->gobj()) : 0;
}

} // namespace

// False keeps the queued events; True would throw them away before GTK saw them.
void XRoundTrip() {
    // XSync leaves every event sent before its answer in Xlib's queue; GDK then takes them.
    XSync(ServerDisplay(), False);
    PumpUntil([] { return !gdk_events_pending(); });
}

// A window manager that follows the EWMH standard sets this property on the root window.
bool HasWindowManager() {
    return HasProperty(DefaultRootWindow(ServerDisplay()), "_NET_SUPPORTING_WM_CHECK");
}

void WindowManagerRoundTrip() {
    if (!HasWindowManager()) {
        XRoundTrip();
        return;
    }
    Display* dpy = ServerDisplay();
    // A window of our own that is never mapped: the window manager answers a request for its
    // frame extents by setting them on it, in turn with everything else it was sent.
    static const Window probe =
        XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    // The probe is reused between calls, so the last answer must go first, or the wait below would
    // end at once on the old one.
    XDeleteProperty(dpy, probe, XInternAtom(dpy, "_NET_FRAME_EXTENTS", False));
    // Requests to the window manager are sent to the root window with these two masks, which is
    // where it listens.
    SendClientMessage(DefaultRootWindow(dpy), probe, "_NET_REQUEST_FRAME_EXTENTS", 0, 0,
                      SubstructureRedirectMask | SubstructureNotifyMask);
    PumpUntil([&] { return HasProperty(probe, "_NET_FRAME_EXTENTS"); });
    XRoundTrip();
}

// Gives the default XGeometry when the window is not realized or its attributes cannot be read.
XGeometry ServerGeometry(Gtk::Window& window) {
    XGeometry g;
    const Window xid = XidOf(window);
    if (!xid)
        return g;
    Display* dpy = ServerDisplay();
    XSync(dpy, False);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy, xid, &attributes))
        return g;
    Window child = 0;
    // The position in the attributes is relative to the parent, which under a window manager is
    // usually its frame. Translating the window's own corner gives root coordinates.
    XTranslateCoordinates(dpy, xid, DefaultRootWindow(dpy), 0, 0, &g.x, &g.y, &child);
    g.width = attributes.width;
    g.height = attributes.height;
    g.viewable = attributes.map_state == IsViewable;
    return g;
}

bool WaitForDrawn(Gtk::Widget& widget) {
    bool drawn = false;
    auto connection = widget.signal_draw().connect(
        [&](const Cairo::RefPtr<Cairo::Context>&) {
            drawn = true;
            // Lets the drawing go on to any other handler.
            return false;
        },
        true);
    widget.queue_draw();
    // The frame that drew it ends by copying the picture to the window; the round trip sees
    // that through.
    const bool met = PumpUntil([&] { return drawn; });
    // The handler writes to a local variable, so it must be gone before this function returns,
    // also when the wait timed out.
    connection.disconnect();
    XRoundTrip();
    return met;
}

// Waits until GTK's allocation equals the size the server reports, then for a drawn frame. The
// draw comes first in the result so that it is waited for even if the sizes never met.
bool WaitForLayout(Gtk::Window& window) {
    const bool allocated = PumpUntil([&] {
        const XGeometry g = ServerGeometry(window);
        return window.get_allocated_width() == g.width && window.get_allocated_height() == g.height;
    });
    // A layout can ask for another pass; a drawn frame has had them all.
    return WaitForDrawn(window) && allocated;
}

// Returns the last geometry read, whether or not it was the wanted one, so a failed test can show
// what was there instead.
XGeometry WaitForGeometry(Gtk::Window& window, const std::function<bool(const XGeometry&)>& wanted,
                          int timeoutMs) {
    XGeometry g;
    PumpUntil(
        [&] {
            g = ServerGeometry(window);
            return wanted(g);
        },
        timeoutMs);
    return g;
}

bool WaitForAllocation(Gtk::Widget& widget, int width, int height, int timeoutMs) {
    return PumpUntil(
        [&] {
            return widget.get_allocated_width() == width && widget.get_allocated_height() == height;
        },
        timeoutMs);
}

double ServerOpacity(Gtk::Window& window) {
    XSync(ServerDisplay(), False);
    return Opacity(XidOf(window));
}

// A window whose input shape was never set reports one rectangle covering it. An empty shape
// reports none, and clicks then fall through to what lies below.
bool TakesInput(Gtk::Window& window) {
    Display* dpy = ServerDisplay();
    XSync(dpy, False);
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(dpy, XidOf(window), ShapeInput, &count, &ordering);
    if (rects)
        XFree(rects);
    return count > 0;
}

// Menus, tooltips and the like bypass the window manager with override_redirect and are direct
// children of the root. The size test leaves out tiny helper windows. Popups of other programs on
// the display are counted too.
int ViewablePopupCount() {
    Display* dpy = ServerDisplay();
    XSync(dpy, False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int popups = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, children[i], &a) && a.override_redirect &&
            a.map_state == IsViewable && a.width > 1 && a.height > 1)
            ++popups;
    }
    if (children)
        XFree(children);
    return popups;
}

// Screen -1 means the one the pointer is on.
void MovePointer(int x, int y) {
    XTestFakeMotionEvent(ServerDisplay(), -1, x, y, CurrentTime);
    XRoundTrip();
}

void Click(int button) {
    XTestFakeButtonEvent(ServerDisplay(), static_cast<unsigned>(button), True, CurrentTime);
    // GTK handles the press before the release is sent.
    XRoundTrip();
    XTestFakeButtonEvent(ServerDisplay(), static_cast<unsigned>(button), False, CurrentTime);
    // A click on a window without the focus goes first to the window manager, which focuses the
    // window and only then lets the click through.
    WindowManagerRoundTrip();
}

void ClickAt(int x, int y, int button) {
    MovePointer(x, y);
    Click(button);
}

void Drag(int x0, int y0, int x1, int y1, const std::function<bool()>& followed) {
    MovePointer(x0, y0);
    XTestFakeButtonEvent(ServerDisplay(), 1, True, CurrentTime);
    XRoundTrip();
    // Whole-number steps that end exactly on the target: from 10 to 35 the first stop is 10 + 25 /
    // 10 = 12 and the tenth is 35.
    for (int step = 1; step <= 10; ++step)
        MovePointer(x0 + (x1 - x0) * step / 10, y0 + (y1 - y0) * step / 10);
    // With the button still down, waits until the caller sees that the drag was followed. A
    // resting pointer sends no events, so every 100 ms or so it moves one pixel aside and back to
    // give the target fresh motion.
    if (followed) {
        gint64 nudged = g_get_monotonic_time();
        PumpUntil([&] {
            if (followed())
                return true;
            if (g_get_monotonic_time() - nudged > 100 * 1000) {
                MovePointer(x1 + 1, y1);
                MovePointer(x1, y1);
                nudged = g_get_monotonic_time();
            }
            return false;
        });
    }
    // Released even if the wait timed out, or the button would stay down for whatever runs next.
    XTestFakeButtonEvent(ServerDisplay(), 1, False, CurrentTime);
    XRoundTrip();
}

// Presses the key that carries the keysym, whatever its level: for a capital letter the caller
// must pass Shift as the modifier, or the small letter arrives. The modifier goes down first and
// comes up last.
void PressKey(unsigned keysym, unsigned modifierKeysym) {
    Display* dpy = ServerDisplay();
    const KeyCode modifier = modifierKeysym ? XKeysymToKeycode(dpy, modifierKeysym) : 0;
    const KeyCode key = XKeysymToKeycode(dpy, keysym);
    if (modifier)
        XTestFakeKeyEvent(dpy, modifier, True, CurrentTime);
    XTestFakeKeyEvent(dpy, key, True, CurrentTime);
    XRoundTrip();
    XTestFakeKeyEvent(dpy, key, False, CurrentTime);
    if (modifier)
        XTestFakeKeyEvent(dpy, modifier, False, CurrentTime);
    XRoundTrip();
}

void TypeText(const std::string& utf8) {
    Display* dpy = ServerDisplay();
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(dpy, &minCode, &maxCode);
    KeySym* map =
        XGetKeyboardMapping(dpy, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    // A keycode with no symbols at all stands in for characters the keyboard lacks.
    KeyCode spare = 0;
    for (int code = maxCode; code >= minCode && !spare; --code) {
        bool empty = true;
        // The map holds perCode symbols for each keycode, starting at minCode: with minCode 8 and
        // perCode 7, keycode 10 starts at entry 14.
        for (int j = 0; j < perCode; ++j)
            empty = empty && map[(code - minCode) * perCode + j] == NoSymbol;
        if (empty)
            spare = static_cast<KeyCode>(code);
    }
    XFree(map);

    for (const gchar* p = utf8.c_str(); *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        // A character without a keysym of its own gets its code point plus 0x1000000, so 一
        // (U+4E00) becomes 0x1004E00.
        KeySym keysym = gdk_unicode_to_keyval(c);
        KeyCode code = XKeysymToKeycode(dpy, keysym);
        bool remapped = false;
        // A character that is not on a key's first level (a capital, "%") would need Shift; the
        // spare keycode carries it on both levels instead.
        int perKey = 0;
        bool plain = false;
        if (code) {
            KeySym* syms = XGetKeyboardMapping(dpy, code, 1, &perKey);
            // "a" is the first symbol of its key and can be typed directly. "A" is found on the
            // same key, but as the second symbol, so it goes to the spare keycode.
            plain = perKey > 0 && syms[0] == keysym;
            XFree(syms);
        }
        if (!plain) {
            KeySym syms[2] = {keysym, keysym};
            XChangeKeyboardMapping(dpy, spare, 2, syms, 1);
            XRoundTrip(); // GTK takes the new mapping before the key
            code = spare;
            remapped = true;
        }
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XRoundTrip();
        // The keycode is emptied only after the round trip above, when GTK has already read the
        // key with its mapping. Emptying it also lets the next call find it as spare.
        if (remapped) {
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(dpy, spare, 2, none, 1);
            XRoundTrip();
        }
    }
}

bool Focus(Gtk::Window& window) {
    window.present();
    WindowManagerRoundTrip();
    // Sets the focus directly, which also works with no window manager running. X refuses the
    // focus to a window that is not viewable, hence the round trip first.
    XSetInputFocus(ServerDisplay(), XidOf(window), RevertToParent, CurrentTime);
    XRoundTrip();
    return PumpUntil([&] { return window.has_toplevel_focus(); });
}

// Adds the widget's offset in its toplevel to the toplevel's place on the screen: 10,20 inside a
// window at 100,50 gives 110,70. The widget must already be inside a Gtk::Window.
void RootOrigin(Gtk::Widget& widget, int& x, int& y) {
    auto toplevel = dynamic_cast<Gtk::Window*>(widget.get_toplevel());
    int wx = 0, wy = 0;
    widget.translate_coordinates(*toplevel, 0, 0, wx, wy);
    const XGeometry g = ServerGeometry(*toplevel);
    x = g.x + wx;
    y = g.y + wy;
}

void ClickWidget(Gtk::Widget& widget, int button) {
    int x = 0, y = 0;
    RootOrigin(widget, x, y);
    ClickAt(x + widget.get_allocated_width() / 2, y + widget.get_allocated_height() / 2, button);
}

// Clicks a top-level row 10 pixels from the cell's left edge, at half its height. Nothing here
// scrolls, so the row must be in view.
void ClickTreeRow(GtkTreeView* view, int row, int column) {
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    GdkRectangle cell{};
    gtk_tree_view_get_cell_area(view, path, gtk_tree_view_get_column(view, column), &cell);
    gtk_tree_path_free(path);
    int x = 0, y = 0;
    // The cell area is relative to the area below the column headers; the conversion adds their
    // height.
    gtk_tree_view_convert_bin_window_to_widget_coords(view, cell.x + 10, cell.y + cell.height / 2,
                                                      &x, &y);
    int rx = 0, ry = 0;
    RootOrigin(*Glib::wrap(GTK_WIDGET(view)), rx, ry);
    ClickAt(rx + x, ry + y);
}

Gtk::MessageDialog* ShownMessageBox() {
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (auto box = dynamic_cast<Gtk::MessageDialog*>(window); box && box->get_visible())
            return box;
    return nullptr;
}

// Looks for message boxes every 100 ms until the caller disconnects the returned connection. As a
// timeout on the main loop, it also runs inside the nested loop of a modal dialog and can end it.
sigc::connection AnswerMessageBoxes(const std::function<void(Gtk::MessageDialog&)>& read) {
    return Glib::signal_timeout().connect(
        [read] {
            for (Gtk::Window* window : Gtk::Window::list_toplevels())
                if (auto box = dynamic_cast<Gtk::MessageDialog*>(window);
                    box && box->get_visible()) {
                    // The box is read before it is answered, since the answer may close it.
                    if (read)
                        read(*box);
                    box->response(Gtk::RESPONSE_OK);
                }
            return true;
        },
        100);
}

// Runs the script and waits for its value as text. A failure gives "error: " and the message; a
// page that does not answer in time gives an empty string, just like a script whose value is
// empty.
std::string EvaluateScript(void* webView, const std::string& script) {
    struct State {
        bool done = false;
        std::string result;
    };
    // A page that never answers leaves the callback for later: it holds the state until then.
    auto state = std::make_shared<State>();
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(webView), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes over the heap copy of the pointer made for this call, so it is freed on either
            // path. If the caller has given up, this is the last hold on the state.
            std::unique_ptr<std::shared_ptr<State>> held(
                static_cast<std::shared_ptr<State>*>(data));
            State* s = held->get();
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                gchar* text = jsc_value_to_string(value);
                s->result = text ? text : "";
                g_free(text);
                g_object_unref(value);
            } else {
                s->result = std::string("error: ") + (error ? error->message : "?");
                g_clear_error(&error);
            }
            s->done = true;
        },
        new std::shared_ptr<State>(state));
    PumpUntil([&] { return state->done; });
    return state->result;
}

// Evaluates the script over and over until it gives the expected text, and returns the last result
// either way. The limit is checked between tries, so a page slow to answer can stretch the wait
// past timeoutMs.
std::string WaitForScript(void* webView, const std::string& script, const std::string& expected,
                          int timeoutMs) {
    std::string result;
    PumpUntil(
        [&] {
            result = EvaluateScript(webView, script);
            return result == expected;
        },
        timeoutMs);
    return result;
}

// A recent-files list in the XBEL form that GTK's recent manager keeps, with a single entry
// registered by an application called "editor".
std::string OtherProgramsRecentFiles() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<xbel version=\"1.0\" "
           "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
           "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <bookmark href=\"file:///tmp/notes.txt\" added=\"2025-01-01T00:00:00Z\" "
           "modified=\"2025-01-01T00:00:00Z\" visited=\"2025-01-01T00:00:00Z\"><info><metadata "
           "owner=\"http://freedesktop.org\"><mime:mime-type type=\"text/plain\"/>"
           "<bookmark:applications><bookmark:application name=\"editor\" exec=\"editor %u\" "
           "modified=\"2025-01-01T00:00:00Z\" count=\"1\"/></bookmark:applications></metadata>"
           "</info></bookmark>\n"
           "</xbel>\n";
}

} // namespace gui
