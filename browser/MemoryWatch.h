#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <glib.h>
#include <sigc++/sigc++.h>

namespace sorvane::browser {

// One of the engine's processes below the program, as it was last read.
struct TEngineProcess {
    pid_t pid = 0;
    std::string name;    // the kernel's command name, at most 15 characters
    long long ownKb = 0; // resident memory of its own: heap, stacks, what its pages hold
};

// The engine's processes below root: its network process and everything below each of its
// sandboxes (the web processes and their bus proxies), found through /proc/PID/task/*/children.
// Another program that this one started, such as the desktop's browser for a link, is none of
// them, nor is anything that program starts.
std::vector<TEngineProcess> EngineProcesses(pid_t root);

// The process's resident memory of its own (resident less what it shares with files and other
// processes), from /proc/PID/statm; -1 once the process is gone.
long long OwnMemoryKb(pid_t pid);

// Holds every process of the engine to a limit on its own memory, from outside: a page that
// grows where the engine does not look in time (a picture whose drawing never returns to the
// engine's loop, a compressed answer that inflates in the network process) is ended there all
// the same. A web process that is ended this way is reported to its view as a crash; a network
// process is started again by the engine, and the views that were loading are told.
//
// Each reading costs a few statm reads, so the watch can afford to look often. It looks again
// after the time that the fastest-growing page we know of would need to fill what the fullest
// process has left below its limit, so a process far below its limit is read seldom and one
// close to it often.
class TMemoryWatch {
public:
    // webLimitMb for the web processes and the rest of the sandbox, networkLimitMb for the
    // network process. Starts reading at once.
    TMemoryWatch(unsigned webLimitMb, unsigned networkLimitMb);
    ~TMemoryWatch();
    TMemoryWatch(const TMemoryWatch&) = delete;
    TMemoryWatch& operator=(const TMemoryWatch&) = delete;

    // Emitted when the network process has been ended for its memory, so that the views that were
    // loading can stop their pages: the page that made it grow is among them.
    sigc::signal<void()>& NetworkEnded() { return m_networkEnded; }

    // Milliseconds until the next reading, when the fullest process has headroomKb left below its
    // limit.
    static guint NextReadingMs(long long headroomKb);

private:
    static gboolean OnTimer(gpointer self);
    // Reads every process, ends those over their limit, and returns the headroom left.
    long long Read();
    void Schedule(long long headroomKb);
    long long LimitKbOf(const TEngineProcess& process) const;

    long long m_webLimitKb;
    long long m_networkLimitKb;
    sigc::signal<void()> m_networkEnded;
    guint m_timer = 0;
};

} // namespace sorvane::browser
