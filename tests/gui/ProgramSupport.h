#pragma once

// The real program as a user starts it: its own process, watched through the X server. Include
// this header last: it brings Xlib, whose macros clash with names in other headers.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm.h>
#include <sys/types.h>

#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include "tests/gui/WebProcesses.h"
#include "tests/gui/XWindows.h"

namespace gui {

// A started copy of the program, ended by its PID if a test leaves it running. The environment
// is the test's, with the given variables set, or removed where the value is empty. In a process
// group of its own it stands for a job of a terminal: a signal to the group reaches its web
// processes too. childSetup, when given, runs in the child just before the program starts. The
// executable is the demo build unless another is given.
class Program {
public:
    explicit Program(std::vector<std::string> args = {},
                     const std::map<std::string, std::string>& environment = {},
                     bool ownProcessGroup = false, std::function<void()> childSetup = nullptr,
                     const std::string& executable = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    GPid Pid() const { return m_pid; }
    // The exit code once the program has ended by itself, or nothing within the time (or when a
    // signal killed it).
    std::optional<int> WaitExit(int timeoutMs = 15000);
    // How it ended, for a message: "exit 0", "killed by signal 15", "running".
    std::string Ending() const;
    // What it wrote to standard error since the last call (its web processes write there too).
    // A GLib warning or critical of the program's own among it fails the test, as one of the
    // test's own process does (tests/gui/HiddenFaults.h).
    std::string ErrorOutput();

private:
    void ReadErrorOutput();

    GPid m_pid = 0;
    Glib::RefPtr<Glib::IOChannel> m_stderr;
    sigc::connection m_watch;
    sigc::connection m_reader;
    std::optional<int> m_status;
    std::string m_unread;
    std::vector<std::string> m_warnings;
};

// Every process below a process, children first.
std::vector<pid_t> Descendants(pid_t pid);

// The program's main window: the toplevel with its PID whose title is the caption.
Window FindWindow(GPid pid, Display* dpy = ServerDisplay());
// A viewable window of the program's other than the main one, such as a dialog: the one with the
// title, or without one any other window of the program's that has a title.
Window FindDialog(GPid pid, const char* title = nullptr);

// The window as the X server has it; all zero for a window that is gone.
struct Seen {
    int x, y, width, height;
    double opacity;
    bool input; // it takes pointer input somewhere
    bool drawn; // its bounding shape is not empty
    bool viewable;
};
Seen Look(Window w, Display* dpy = ServerDisplay());

// Closes the window as a window manager does: it asks the program to delete it.
void DeleteWindow(Window w);

} // namespace gui
