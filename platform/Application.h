#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Form.h"

namespace sorvane::platform {

// The one application object: the GUI thread's set-up, the title, the main form and the loop.
class TApplication {
public:
    // A failure during start-up, and the connection to the X display lost while running (EX_IOERR
    // of <sysexits.h>: the program ended on no one's request, and nothing was torn down).
    static constexpr int StartupFailedExitCode = 1;
    static constexpr int DisplayLostExitCode = 74;

    // The signals that end a session (SIGTERM from the session manager, SIGHUP from a closed
    // terminal, SIGINT from Ctrl+C) close the main form as its close button does, also when one
    // comes while the program is still starting: it is handled once the loop runs. Call first.
    void CloseOnSessionSignals();
    // Opens the display on the X11 backend (so that the window can place itself also under a
    // Wayland compositor, through XWayland) and prepares GTK. Throws when there is no display.
    // A display lost later ends the process at once with DisplayLostExitCode and one line on
    // standard error.
    void Initialize();

    const std::string& Title() const { return m_title; }
    void SetTitle(std::string title);
    // The application icon, in several sizes, for every window that has none of its own: the
    // taskbar and the window list pick the size they need. Throws when a picture is missing.
    void SetIcon(const std::vector<std::string>& resourcePaths);

    template <typename T, typename... Args> void CreateForm(T*& reference, Args&&... args) {
        auto form = std::make_unique<T>(std::forward<Args>(args)...);
        reference = form.get();
        AddForm(std::move(form));
    }
    TForm* MainForm() const { return m_mainForm; }

    // Shows the main form and dispatches events until it is closed.
    void Run();
    void Terminate();
    // Destroys the forms and everything on them.
    void Shutdown();

    // The default error box for an error that escaped a handler: the message, captioned with
    // the title, with the error icon and OK. Call from inside a catch block.
    void HandleException();
    // Reports an error that escaped start-up ("Application Error") and returns exit code 1.
    // Call from inside a catch block.
    int HandleStartupError(const std::string& module);

private:
    void AddForm(std::unique_ptr<TForm> form);
    void CloseForSessionEnd();

    std::string m_title;
    bool m_initialized = false;
    bool m_terminated = false;
    GMainLoop* m_loop = nullptr; // while Run runs
    std::vector<std::unique_ptr<TForm>> m_forms;
    TForm* m_mainForm = nullptr;
};

extern TApplication* Application;

// The one policy for an error that escapes a handler: the application's error box, and the loop
// goes on. Runs a handler that a C callback or one of our own components invoked, now, in place,
// so that the error goes no further; glibmm's slots end in the same box (Initialize installs it
// as their exception handler).
template <typename F> void RunGuarded(F&& f) {
    try {
        f();
    } catch (...) {
        Application->HandleException();
    }
}

} // namespace sorvane::platform
