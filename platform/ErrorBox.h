#pragma once

#include <exception>
#include <string>

namespace Gtk {
class Window;
}

namespace sorvane::platform {

// The text of the error box: the message with a full stop appended, unless it is empty or its
// last character sorts at or before ".".
std::string ErrorBoxText(const std::string& message);

// The text of the start-up failure box: "Exception <class> in module <module> at <address>."
// and the message on the next line.
std::string ApplicationErrorText(const std::string& className, const std::string& module,
                                 const void* address, const std::string& message);

// The class name and the message of the exception being handled. Call inside a catch block.
struct CaughtError {
    std::string className;
    std::string message;
};
CaughtError DescribeCurrentException();

// A modal box with the error icon and one OK button.
void ShowErrorBox(const std::string& caption, const std::string& text);
// The same box over a window, returning at once; it goes when the user answers it.
void ShowErrorBoxOver(Gtk::Window& parent, const std::string& caption, const std::string& text);

} // namespace sorvane::platform
