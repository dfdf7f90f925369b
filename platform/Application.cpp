#include "platform/Application.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <utility>

#include <glib-unix.h>
#include <unistd.h>

#include "platform/DisplayEvents.h"
#include "platform/ErrorBox.h"

// Xlib comes last: its macros clash with names in the headers above.
#include <gdk/gdkx.h>

namespace sorvane::platform {

static TApplication theApplication;
TApplication* Application = &theApplication;

namespace {

// Xlib calls this when the connection to the display breaks, and exits if it returns. No window
// is left to tear down, and every X call of a teardown would fail again: say so once and end.
int OnDisplayLost(Display* display) {
    const std::string& title = Application->Title();
    std::fprintf(stderr, "%s: lost the connection to the X display %s\n",
                 title.empty() ? "sorvane" : title.c_str(), DisplayString(display));
    _exit(TApplication::DisplayLostExitCode);
}

} // namespace

void TApplication::CloseOnSessionSignals() {
    // GLib's own handler only wakes the main loop; the close runs there, never in the handler.
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        g_unix_signal_add(
            signal,
            [](gpointer self) {
                static_cast<TApplication*>(self)->CloseForSessionEnd();
                return gboolean(G_SOURCE_CONTINUE);
            },
            this);
}

void TApplication::CloseForSessionEnd() {
    // A box waiting for its answer would hold the close up until the session kills us: dismiss
    // it as its own close button would. Some of the windows are not ours (a page's file chooser)
    // and take others with them when answered (the chooser's completion popup), so each is held
    // while the list is walked, and none is given a C++ wrapper.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l; l = l->next)
        g_object_ref(l->data);
    for (GList* l = toplevels; l; l = l->next)
        if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_DELETE_EVENT);
    g_list_free_full(toplevels, g_object_unref);
    if (m_mainForm)
        m_mainForm->Close();
    else
        Terminate();
}

void TApplication::Initialize() {
    if (m_initialized)
        return;
    // The window places itself, which only X11 lets a program do; under a Wayland compositor
    // it runs through XWayland. A backend chosen in the environment is overridden for that.
    g_setenv("GDK_BACKEND", "x11", TRUE);
    gdk_set_allowed_backends("x11");
    Gtk::Main::init_gtkmm_internals();
    if (!gtk_init_check(nullptr, nullptr))
        throw std::runtime_error("Cannot open the X display");
    // In place of GDK's handler, which exits with 1, the code of a failed start-up.
    XSetIOErrorHandler(&OnDisplayLost);
    // The keyboard bridge of the browsers tells the keys from the display by it.
    TDisplayEvents::Install();
    Glib::add_exception_handler([this] { HandleException(); });
    m_initialized = true;
}

void TApplication::SetTitle(std::string title) {
    m_title = std::move(title);
    // The taskbar and the desktop know the application by its program name (WM_CLASS).
    g_set_prgname(m_title.c_str());
    g_set_application_name(m_title.c_str());
    gdk_set_program_class(m_title.c_str());
}

void TApplication::SetIcon(const std::vector<std::string>& resourcePaths) {
    std::vector<Glib::RefPtr<Gdk::Pixbuf>> icons;
    for (const std::string& path : resourcePaths)
        icons.push_back(Gdk::Pixbuf::create_from_resource(path));
    Gtk::Window::set_default_icon_list(icons);
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
    if (!m_mainForm) {
        m_mainForm = form.get();
        m_mainForm->OnClosed = [this] { Terminate(); };
    }
    m_forms.push_back(std::move(form));
}

void TApplication::Run() {
    // Told to end while starting: there is nothing to show.
    if (!m_mainForm || m_terminated)
        return;
    m_mainForm->Show();
    if (m_terminated)
        return;
    // A loop of our own, not gtk_main: on its way out gtk_main writes the desktop's list of
    // recent files, which every program shares, once any file chooser has been shown, also when
    // nothing was chosen (an empty list where there was none). What else it does then, hand what
    // was copied to the desktop's clipboard keeper, is done here.
    m_loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(m_loop);
    g_main_loop_unref(std::exchange(m_loop, nullptr));
    gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
}

void TApplication::Terminate() {
    if (m_terminated)
        return;
    m_terminated = true;
    if (m_loop)
        g_main_loop_quit(m_loop);
}

void TApplication::Shutdown() {
    while (!m_forms.empty())
        m_forms.pop_back();
    m_mainForm = nullptr;
}

void TApplication::HandleException() {
    const CaughtError error = DescribeCurrentException();
    std::cerr << m_title << ": " << error.message << std::endl;
    ShowErrorBox(m_title, ErrorBoxText(error.message));
}

int TApplication::HandleStartupError(const std::string& module) {
    const CaughtError error = DescribeCurrentException();
    const std::string text =
        ApplicationErrorText(error.className, module, __builtin_return_address(0), error.message);
    std::cerr << "Application Error\n" << text << std::endl;
    if (m_initialized && Gdk::Display::get_default())
        ShowErrorBox("Application Error", text);
    return StartupFailedExitCode;
}

} // namespace sorvane::platform
