/*
 * Words error messages and shows them in GTK dialogs. A caught exception is turned into a class
 * name and a message, two of the parts from which the longer report text is put together; the
 * caller passes the strings from one step to the next, and no state is kept between calls. Of the
 * two dialogs, one holds its caller until it is answered and the other returns at once and frees
 * itself later.
 */
#include "platform/ErrorBox.h"

#include <cstdio>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include <gtkmm.h>

namespace sorvane::platform {

std::string ErrorBoxText(const std::string& message) {
    if (message.empty())
        return message;
    // Compare the last character, not the last byte: a multi-byte character sorts after ".".
    const char* end = message.c_str() + message.size();
    const char* last = g_utf8_find_prev_char(message.c_str(), end);
    const gunichar c = last ? g_utf8_get_char_validated(last, end - last) : 0;
    // The two values mark an invalid or incomplete UTF-8 sequence; the last byte then decides.
    // "Failed" gains a full stop as 'd' (0x64) sorts after '.' (0x2E), while "Failed." and "(5)"
    // stay as they are.
    const bool after = (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2))
                           ? static_cast<unsigned char>(message.back()) > '.'
                           : c > '.';
    return after ? message + "." : message;
}

std::string ApplicationErrorText(const std::string& className, const std::string& module,
                                 const void* address, const std::string& message) {
    char where[32];
    // Padded to at least eight digits: 0x4010A0 gives "004010A0".
    std::snprintf(where, sizeof where, "%08llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    return "Exception " + className + " in module " + module + " at " + where + ".\n" + message;
}

namespace {
std::string Demangle(const char* name) {
    int status = 0;
    // The demangled name is allocated with malloc, so it has to be released with free, not delete.
    std::unique_ptr<char, void (*)(void*)> text(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && text ? text.get() : name;
}
} // namespace

// Call only while an exception is being handled: the bare rethrow ends the program when there is
// none.
CaughtError DescribeCurrentException() {
    try {
        throw;
    } catch (const Glib::Error& e) {
        // Not a std::exception in this glibmm.
        return {Demangle(typeid(e).name()), e.what()};
    } catch (const std::exception& e) {
        return {Demangle(typeid(e).name()), e.what()};
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return {type ? Demangle(type->name()) : "unknown", "An unknown error occurred"};
    }
}

namespace {
void StyleErrorBox(Gtk::MessageDialog& dialog, const std::string& caption) {
    dialog.set_title(caption);
    // Since GTK 3.12 a message dialog shows no icon unless it is given one.
    auto icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("dialog-error", Gtk::ICON_SIZE_DIALOG);
    icon->show();
    dialog.set_image(*icon);
}
} // namespace

void ShowErrorBox(const std::string& caption, const std::string& text) {
    Gtk::MessageDialog dialog(text, false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, true);
    StyleErrorBox(dialog, caption);
    dialog.set_position(Gtk::WIN_POS_CENTER);
    dialog.run();
}

void ShowErrorBoxOver(Gtk::Window& parent, const std::string& caption, const std::string& text) {
    // Not modal: a modal box would hold a grab under which the window's own close button and
    // the window manager's close do nothing.
    auto* dialog =
        new Gtk::MessageDialog(parent, text, false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, false);
    StyleErrorBox(*dialog, caption);
    dialog->set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog->gobj()), TRUE);
    // The response signal is still being emitted on the dialog here, so its deletion waits for the
    // main loop to be idle.
    dialog->signal_response().connect([dialog](int) {
        dialog->hide();
        Glib::signal_idle().connect_once([dialog] { delete dialog; });
    });
    dialog->show();
}

} // namespace sorvane::platform
