#pragma once

// Support for the display tests: pumping the main loop, reading the X server's view of a
// window, and real input through XTest.

#include <chrono>
#include <functional>
#include <string>

#include <gtkmm.h>

#include "tests/MainLoop.h"

namespace gui {

using loop::Pump;
using loop::PumpUntil;

// Waits until the X server has handled every request made so far and this process has handled
// every event that the server sent before it answered.
void XRoundTrip();
// Whether a window manager has taken the screen.
bool HasWindowManager();
// Waits until the window manager answers a request sent now: it has then handled everything
// that reached it before, a configure request of ours included. Without one, an X round trip.
void WindowManagerRoundTrip();

struct XGeometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
};
// The outer window of a toplevel as the X server has it, in root coordinates.
XGeometry ServerGeometry(Gtk::Window& window);
// Waits until the X server has the toplevel's outer window as wanted; returns what it last had.
XGeometry WaitForGeometry(Gtk::Window& window, const std::function<bool(const XGeometry&)>& wanted,
                          int timeoutMs = 20000);
// Waits until GTK has given the widget the size.
bool WaitForAllocation(Gtk::Widget& widget, int width, int height, int timeoutMs = 20000);
// Has GTK draw the widget again and waits until the X server holds the picture.
bool WaitForDrawn(Gtk::Widget& widget);
// Waits until GTK has laid the toplevel out at the size that the X server gives it and drawn it
// so: what a pointer then hits is where the widgets say they are.
bool WaitForLayout(Gtk::Window& window);
// The _NET_WM_WINDOW_OPACITY of a toplevel, 1.0 where none is set.
double ServerOpacity(Gtk::Window& window);
// Whether the toplevel takes pointer input anywhere (its input shape is not empty).
bool TakesInput(Gtk::Window& window);
// Viewable override-redirect windows on the screen: menus and popups.
int ViewablePopupCount();

// Real input through XTest, at root coordinates; each call returns once the X server, the window
// manager that may have taken a click first, and this process have handled it.
void MovePointer(int x, int y);
void Click(int button = 1);
void ClickAt(int x, int y, int button = 1);
// Presses the left button at one point, moves in steps to another and releases it there. With
// followed, the button stays down at the end until it holds: a window manager that takes over
// the drag may start to follow the pointer only after the first moves, so the pointer nudges
// it meanwhile.
void Drag(int x0, int y0, int x1, int y1, const std::function<bool()>& followed = nullptr);
void PressKey(unsigned keysym, unsigned modifierKeysym = 0);
// Types text, one key at a time, remapping a spare keycode for characters with no key.
void TypeText(const std::string& utf8);
// Gives the toplevel the input focus, as a click on it would; returns whether it has it.
bool Focus(Gtk::Window& window);

// The root position of a widget's top-left corner.
void RootOrigin(Gtk::Widget& widget, int& x, int& y);
// Clicks the middle of a widget.
void ClickWidget(Gtk::Widget& widget, int button = 1);
// Clicks a row of a tree view, in the given column, near the cell's left edge.
void ClickTreeRow(GtkTreeView* view, int row, int column);

// The first message box among this process's shown windows, or null.
Gtk::MessageDialog* ShownMessageBox();
// Every 100 ms until the connection is cut, hands each shown message box to read (when given)
// and answers it with OK. A box waits for its answer in a loop of its own; this runs in it.
sigc::connection AnswerMessageBoxes(const std::function<void(Gtk::MessageDialog&)>& read = nullptr);

// The desktop's list of recent files (recently-used.xbel) as another program left it, with one
// file of its own.
std::string OtherProgramsRecentFiles();

// Runs JavaScript in a view and returns its result as a string.
std::string EvaluateScript(void* webView, const std::string& script);
// Runs the script again until its result is expected; returns the last result.
std::string WaitForScript(void* webView, const std::string& script, const std::string& expected,
                          int timeoutMs = 20000);

} // namespace gui
