#pragma once

// Support for the display tests: pumping the main loop, reading the X server's view of a
// window, and real input through XTest.

#include <chrono>
#include <functional>
#include <string>

#include <gtkmm.h>

namespace gui {

// Iterates the main context until the condition holds or the time is up; returns the condition.
bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = 20000);
// Iterates the main context for a while.
void Pump(int milliseconds);

struct XGeometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
};
// The outer window of a toplevel as the X server has it, in root coordinates.
XGeometry ServerGeometry(Gtk::Window& window);
// The _NET_WM_WINDOW_OPACITY of a toplevel, 1.0 where none is set.
double ServerOpacity(Gtk::Window& window);
// Whether the toplevel takes pointer input anywhere (its input shape is not empty).
bool TakesInput(Gtk::Window& window);
// Viewable override-redirect windows on the screen: menus and popups.
int ViewablePopupCount();

// Real input through XTest, at root coordinates; each call waits for the server.
void MovePointer(int x, int y);
void Click(int button = 1);
void ClickAt(int x, int y, int button = 1);
// Presses the left button at one point, moves in steps to another and releases it there.
void Drag(int x0, int y0, int x1, int y1);
void PressKey(unsigned keysym, unsigned modifierKeysym = 0);
// Types text, one key at a time, remapping a spare keycode for characters with no key.
void TypeText(const std::string& utf8);
// Gives the toplevel the input focus, as a click on it would.
void Focus(Gtk::Window& window);

// The root position of a widget's top-left corner.
void RootOrigin(Gtk::Widget& widget, int& x, int& y);
// Clicks the middle of a widget.
void ClickWidget(Gtk::Widget& widget, int button = 1);

// Runs JavaScript in a view and returns its result as a string.
std::string EvaluateScript(void* webView, const std::string& script);

} // namespace gui
