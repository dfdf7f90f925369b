#pragma once

// The engine's web processes as the tests see them through /proc: which process serves a view,
// how much memory it holds, how to end it, and what the engine said when it ended.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

namespace gui {

struct ProcessInfo {
    pid_t parent = 0;
    std::string name;
    long long cpuTicks = 0;
};

// Whether a process has ended (gone, or a zombie that no one has reaped yet).
bool Ended(pid_t pid);
// Every process on the machine.
std::map<pid_t, ProcessInfo> Processes();
// The engine's web processes below this process, with the CPU ticks each has spent.
std::map<pid_t, long long> WebProcesses();
// The web process that serves the view, or 0 when no process stands out.
pid_t WebProcessOf(WebKitWebView* view);
// Ends the view's web process with the signal; returns whether it found one.
bool KillWebProcess(WebKitWebView* view, int signal);
// What the engine counts against its memory limit: the process's private dirty anonymous
// memory (heap and stacks included), in kilobytes; -1 once the process is gone.
long long AnonymousDirtyKb(pid_t pid);
// Every process below this one with its resident anonymous memory (from /proc/PID/statm), in
// kilobytes, and its name.
struct OwnMemory {
    std::string name;
    long long kb = 0;
};
std::map<pid_t, OwnMemory> DescendantsOwnMemory();

// Records each termination of a view's web process, as the engine reports it.
// A handler of a view's signal that a test object holds while the view may go first (the window
// closed before the object): the view is watched through a weak pointer, and the handler is
// disconnected only from a view that is still there.
struct ViewSignal {
    ViewSignal(WebKitWebView* view, const char* signal, GCallback callback, gpointer data);
    ~ViewSignal();
    ViewSignal(const ViewSignal&) = delete;
    ViewSignal& operator=(const ViewSignal&) = delete;
    WebKitWebView* view;
    unsigned long handler;
};

class TerminationLog {
public:
    explicit TerminationLog(WebKitWebView* view);
    ~TerminationLog();
    const std::vector<WebKitWebProcessTerminationReason>& Reasons() const { return m_reasons; }

private:
    std::vector<WebKitWebProcessTerminationReason> m_reasons;
    ViewSignal m_signal;
};

// Counts the loads of a view that failed.
struct LoadFailures {
    explicit LoadFailures(WebKitWebView* view);
    ~LoadFailures();
    WebKitWebView* view;
    unsigned long handler;
    int count = 0;
};

} // namespace gui
