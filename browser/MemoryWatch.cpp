#include "browser/MemoryWatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace sorvane::browser {

namespace {

// The fastest-growing pages we know of take a web process up by some 260 MB a second (an SVG
// picture of nested <use> elements as the start page; as a result page 125 MB a second, and a
// compressed answer that inflates 100 MB a second). The watch keeps up with twice that.
constexpr long long FastestGrowthKbPerS = 512 * 1024;
// A process close to its limit is read ten times a second; a reading costs about a
// millisecond. One far below its limit is read at least every five seconds.
constexpr guint ShortestWaitMs = 100;
constexpr guint LongestWaitMs = 5000;

// The engine's own processes start with this in their command names; the sandbox's launcher is
// bwrap, with the engine's process (or a bus proxy for it) below.
constexpr const char* EnginePrefix = "WebKit";
constexpr const char* SandboxName = "bwrap";
constexpr const char* NetworkProcessName = "WebKitNetworkPr"; // the kernel keeps 15 characters

// Reads a small /proc file whole; false when the process is gone.
bool ReadProcFile(const char* path, char* buffer, size_t size) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t n = read(fd, buffer, size - 1);
    close(fd);
    if (n < 0)
        return false;
    buffer[n] = '\0';
    return true;
}

// The children of every thread of pid: a child belongs to the thread that started it.
void AddChildren(pid_t pid, std::vector<pid_t>& children) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
    DIR* tasks = opendir(path);
    if (!tasks)
        return;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] < '0' || task->d_name[0] > '9')
            continue;
        char file[96];
        std::snprintf(file, sizeof file, "%s/%ld/children", path, std::atol(task->d_name));
        char list[4096];
        if (!ReadProcFile(file, list, sizeof list))
            continue;
        for (char* p = list;;) {
            char* end = nullptr;
            const long child = std::strtol(p, &end, 10);
            if (end == p)
                break;
            children.push_back(static_cast<pid_t>(child));
            p = end;
        }
    }
    closedir(tasks);
}

std::string CommandName(pid_t pid) {
    char path[64], name[64];
    std::snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(pid));
    if (!ReadProcFile(path, name, sizeof name))
        return {};
    name[std::strcspn(name, "\n")] = '\0';
    return name;
}

bool IsEngineName(const std::string& name) {
    return name.rfind(EnginePrefix, 0) == 0;
}

} // namespace

long long OwnMemoryKb(pid_t pid) {
    char path[64], fields[256];
    std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid));
    long long size = 0, resident = 0, shared = 0;
    if (!ReadProcFile(path, fields, sizeof fields) ||
        std::sscanf(fields, "%lld %lld %lld", &size, &resident, &shared) != 3)
        return -1;
    // statm's shared pages are those backed by files or shared memory; the rest is anonymous.
    static const long long pageKb = sysconf(_SC_PAGESIZE) / 1024;
    return std::max(0LL, resident - shared) * pageKb;
}

std::vector<TEngineProcess> EngineProcesses(pid_t root) {
    std::vector<TEngineProcess> found;
    std::vector<pid_t> children;
    AddChildren(root, children);
    std::vector<pid_t> sandboxed;
    for (pid_t child : children) {
        std::string name = CommandName(child);
        if (name == SandboxName)
            sandboxed.push_back(child);
        else if (!IsEngineName(name))
            continue; // a program of the user's, not the engine's
        found.push_back({child, std::move(name), 0});
    }
    // Everything below a sandbox is the engine's. The engine's own processes start none of
    // their own, so only the sandbox's launchers and proxies are asked for children.
    while (!sandboxed.empty()) {
        const pid_t pid = sandboxed.back();
        sandboxed.pop_back();
        std::vector<pid_t> below;
        AddChildren(pid, below);
        for (pid_t child : below) {
            std::string name = CommandName(child);
            if (name.empty())
                continue;
            if (!IsEngineName(name))
                sandboxed.push_back(child);
            found.push_back({child, std::move(name), 0});
        }
    }
    for (TEngineProcess& process : found)
        process.ownKb = OwnMemoryKb(process.pid);
    std::erase_if(found, [](const TEngineProcess& p) { return p.ownKb < 0; });
    return found;
}

TMemoryWatch::TMemoryWatch(unsigned webLimitMb, unsigned networkLimitMb)
    : m_webLimitKb(static_cast<long long>(webLimitMb) * 1024),
      m_networkLimitKb(static_cast<long long>(networkLimitMb) * 1024) {
    Schedule(Read());
}

TMemoryWatch::~TMemoryWatch() {
    if (m_timer)
        g_source_remove(m_timer);
}

guint TMemoryWatch::NextReadingMs(long long headroomKb) {
    // With no process to watch the headroom is unbounded; the longest wait holds then.
    const long long longestKb = static_cast<long long>(LongestWaitMs) * FastestGrowthKbPerS / 1000;
    const long long ms = std::clamp(headroomKb, 0LL, longestKb) * 1000 / FastestGrowthKbPerS;
    return static_cast<guint>(std::clamp<long long>(ms, ShortestWaitMs, LongestWaitMs));
}

gboolean TMemoryWatch::OnTimer(gpointer self) {
    auto* watch = static_cast<TMemoryWatch*>(self);
    watch->m_timer = 0;
    watch->Schedule(watch->Read());
    return G_SOURCE_REMOVE;
}

void TMemoryWatch::Schedule(long long headroomKb) {
    m_timer = g_timeout_add(NextReadingMs(headroomKb), &TMemoryWatch::OnTimer, this);
}

long long TMemoryWatch::LimitKbOf(const TEngineProcess& process) const {
    return process.name == NetworkProcessName ? m_networkLimitKb : m_webLimitKb;
}

long long TMemoryWatch::Read() {
    long long headroomKb = std::numeric_limits<long long>::max();
    bool networkEnded = false;
    for (const TEngineProcess& process : EngineProcesses(getpid())) {
        const long long limitKb = LimitKbOf(process);
        if (process.ownKb <= limitKb) {
            headroomKb = std::min(headroomKb, limitKb - process.ownKb);
            continue;
        }
        // Found among this process's descendants a moment ago, so one of ours.
        if (kill(process.pid, SIGKILL) != 0)
            continue;
        g_warning("Ended the engine's %s (process %d): it held %lld MB of memory of its own, over "
                  "its limit of %lld MB",
                  process.name.c_str(), static_cast<int>(process.pid), process.ownKb / 1024,
                  limitKb / 1024);
        networkEnded = networkEnded || process.name == NetworkProcessName;
    }
    if (networkEnded)
        m_networkEnded.emit();
    return headroomKb;
}

} // namespace sorvane::browser
