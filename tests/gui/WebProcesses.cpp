#include "tests/gui/WebProcesses.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/gui/GuiSupport.h"

namespace gui {

std::map<pid_t, ProcessInfo> Processes() {
    std::map<pid_t, ProcessInfo> all;
    DIR* dir = opendir("/proc");
    if (!dir)
        return all;
    while (dirent* entry = readdir(dir)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        // A process that ends while it is read fails the read (ESRCH); it is no longer there.
        std::string stat;
        try {
            std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
            stat.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } catch (const std::exception&) {
            continue;
        }
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        ProcessInfo info;
        info.name = stat.substr(open + 1, close - open - 1);
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        long long skip = 0, user = 0, system = 0;
        fields >> state >> info.parent;
        for (int i = 0; i < 9; ++i)
            fields >> skip;
        fields >> user >> system;
        info.cpuTicks = user + system;
        all[pid] = info;
    }
    closedir(dir);
    return all;
}

// The sandbox puts its own processes between this one and the web processes.
std::map<pid_t, long long> WebProcesses() {
    const std::map<pid_t, ProcessInfo> all = Processes();
    std::map<pid_t, long long> found;
    for (const auto& [pid, info] : all) {
        if (info.name != "WebKitWebProces") // the kernel keeps 15 characters
            continue;
        pid_t up = info.parent;
        for (int depth = 0; depth < 8 && up > 1 && up != getpid(); ++depth) {
            auto it = all.find(up);
            up = it == all.end() ? 0 : it->second.parent;
        }
        if (up == getpid())
            found[pid] = info.cpuTicks;
    }
    return found;
}

// WebKitGTK tells no one which process serves a view, so the page is asked to spin for a moment
// and the process that spent the time is taken.
bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // The state follows the command name, which is in parentheses and may hold blanks.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

pid_t WebProcessOf(WebKitWebView* view) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::map<pid_t, long long> before = WebProcesses();
        const std::string spun = gui::EvaluateScript(
            view,
            "(() => { const end = Date.now() + 400; while (Date.now() < end); return 1; })()");
        if (spun != "1")
            return 0;
        pid_t busiest = 0;
        long long most = 0, next = 0;
        for (const auto& [pid, ticks] : WebProcesses()) {
            auto it = before.find(pid);
            const long long spent = ticks - (it == before.end() ? 0 : it->second);
            if (spent > most) {
                next = most;
                most = spent;
                busiest = pid;
            } else if (spent > next) {
                next = spent;
            }
        }
        // 400 ms are 40 ticks of 10 ms; even a busy machine gives the spinning page a good share.
        if (most >= 5 && most >= 3 * next)
            return busiest;
    }
    return 0;
}

std::map<pid_t, OwnMemory> DescendantsOwnMemory() {
    const std::map<pid_t, ProcessInfo> all = Processes();
    std::map<pid_t, OwnMemory> found;
    static const long long pageKb = sysconf(_SC_PAGESIZE) / 1024;
    for (const auto& [pid, info] : all) {
        pid_t up = info.parent;
        for (int depth = 0; depth < 8 && up > 1 && up != getpid(); ++depth) {
            auto it = all.find(up);
            up = it == all.end() ? 0 : it->second.parent;
        }
        if (up != getpid())
            continue;
        std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
        long long size = 0, resident = 0, shared = 0;
        if (statm >> size >> resident >> shared)
            found[pid] = {info.name, (resident - shared) * pageKb};
    }
    return found;
}

bool KillWebProcess(WebKitWebView* view, int signal) {
    const pid_t pid = WebProcessOf(view);
    return pid > 0 && kill(pid, signal) == 0;
}

ViewSignal::ViewSignal(WebKitWebView* view_, const char* signal, GCallback callback, gpointer data)
    : view(view_), handler(g_signal_connect(view_, signal, callback, data)) {
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
}

ViewSignal::~ViewSignal() {
    if (!view)
        return;
    g_signal_handler_disconnect(view, handler);
    g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
}

TerminationLog::TerminationLog(WebKitWebView* view)
    : m_signal(
          view, "web-process-terminated",
          G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer log) {
              static_cast<TerminationLog*>(log)->m_reasons.push_back(reason);
          }),
          this) {}

TerminationLog::~TerminationLog() = default;

LoadFailures::LoadFailures(WebKitWebView* view) : view(view) {
    // A hook sees every failure, also those that a handler of the program takes, which end the
    // signal's emission before a handler of the test would run.
    handler = g_signal_add_emission_hook(
        g_signal_lookup("load-failed", WEBKIT_TYPE_WEB_VIEW), 0,
        +[](GSignalInvocationHint*, guint, const GValue* values, gpointer self) -> gboolean {
            auto* failures = static_cast<LoadFailures*>(self);
            if (g_value_get_object(&values[0]) == failures->view)
                ++failures->count;
            return TRUE;
        },
        this, nullptr);
}

LoadFailures::~LoadFailures() {
    g_signal_remove_emission_hook(g_signal_lookup("load-failed", WEBKIT_TYPE_WEB_VIEW), handler);
}

long long AnonymousDirtyKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    if (!in)
        return -1;
    long long total = 0;
    bool anonymous = false;
    std::string line;
    // A process that ends while it is read fails the read; what was read is all it had.
    const auto next = [&] {
        try {
            return static_cast<bool>(std::getline(in, line));
        } catch (const std::exception&) {
            return false;
        }
    };
    while (next()) {
        // A mapping's header: "start-end perms offset dev inode [path]"; its fields follow.
        const size_t colon = line.find(':');
        const size_t blank = line.find(' ');
        if (blank != std::string::npos && (colon == std::string::npos || colon > blank)) {
            std::istringstream fields(line);
            std::string range, perms, offset, dev, inode, path;
            fields >> range >> perms >> offset >> dev >> inode >> path;
            anonymous = path.empty() || path == "[heap]" || path.rfind("[stack", 0) == 0;
            continue;
        }
        long long kb = 0;
        if (anonymous && std::sscanf(line.c_str(), "Private_Dirty: %lld kB", &kb) == 1)
            total += kb;
    }
    return total;
}

} // namespace gui
