#include "browser/SandboxFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include <glib.h>

#include "platform/GLibHandles.h"

namespace sorvane::browser {

namespace glib = sorvane::glib;

namespace {

// What the sandbox writes into each folder about the process it started.
constexpr const char* InfoFile = "bwrapinfo.json";
constexpr const char* ProcessKey = "\"child-pid\"";
// What the sandbox's command line names for a web process; its other processes are bus proxies.
constexpr const char* EngineProcessName = "WebKitWebProcess";

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// The parent process and the state letter from /proc/PID/stat; false once the process is gone.
bool ReadStat(pid_t pid, pid_t& parent, char& state) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size())
        return false;
    state = stat[close + 2];
    parent = static_cast<pid_t>(std::atoi(stat.c_str() + close + 4));
    return true;
}

// Whether pid is a running process below this one: a number that another process has taken
// since is as ended as one that is gone.
bool RunsBelowUs(pid_t pid) {
    pid_t up = pid, parent = 0;
    char state = 0;
    if (!ReadStat(pid, parent, state) || state == 'Z' || state == 'X')
        return false;
    for (int depth = 0; depth < 8 && up > 1; ++depth) {
        if (!ReadStat(up, parent, state))
            return false;
        if (parent == getpid())
            return true;
        up = parent;
    }
    return false;
}

// Whether the sandbox runs one of the engine's own processes, rather than a helper for one.
bool RunsWebProcess(pid_t sandbox) {
    std::ifstream in("/proc/" + std::to_string(sandbox) + "/cmdline");
    const std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return line.find(EngineProcessName) != std::string::npos;
}

// Removes a folder and the files in it; one that holds anything but plain files is not the
// sandbox's as we know it and stays.
void RemoveFolder(const std::string& folder) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return;
    const std::vector<std::string> names = Entries(folder);
    const bool plain = std::all_of(names.begin(), names.end(), [&](const std::string& name) {
        struct stat info {};
        return fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
    });
    if (plain) {
        for (const std::string& name : names)
            unlinkat(dir, name.c_str(), 0);
    }
    close(dir);
    if (plain && rmdir(folder.c_str()) != 0)
        g_warning("Cannot remove the sandbox's folder %s", folder.c_str());
}

} // namespace

pid_t SandboxedProcess(const std::string& folder) {
    std::ifstream in(folder + "/" + InfoFile);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t key = text.find(ProcessKey);
    if (key == std::string::npos)
        return 0;
    const size_t colon = text.find(':', key);
    if (colon == std::string::npos)
        return 0;
    const long pid = std::strtol(text.c_str() + colon + 1, nullptr, 10);
    return pid > 1 ? static_cast<pid_t>(pid) : 0;
}

TSandboxFolders::TSandboxFolders()
    : TSandboxFolders(glib::Take(g_build_filename(g_get_user_runtime_dir(), ".flatpak", nullptr))) {
}

TSandboxFolders::TSandboxFolders(std::string parent)
    : m_parent(std::move(parent)), m_prefix("webkit-" + std::to_string(getpid()) + "-") {
    for (const std::string& name : Entries(m_parent))
        if (IsOurs(name))
            m_earlier.insert(name);
}

bool TSandboxFolders::IsOurs(const std::string& name) const {
    return name.size() > m_prefix.size() && name.compare(0, m_prefix.size(), m_prefix) == 0 &&
           std::all_of(name.begin() + m_prefix.size(), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

void TSandboxFolders::RemoveEnded(int waitMs) const {
    const gint64 deadline = g_get_monotonic_time() + gint64(waitMs) * 1000;
    for (;;) {
        struct Running {
            pid_t process;
            bool web;
        };
        std::vector<Running> running;
        for (const std::string& name : Entries(m_parent)) {
            if (!IsOurs(name) || m_earlier.count(name))
                continue;
            const std::string folder = m_parent + "/" + name;
            // A folder that does not say for which process it is, we leave.
            const pid_t process = SandboxedProcess(folder);
            if (process == 0)
                continue;
            if (RunsBelowUs(process))
                running.push_back({process, RunsWebProcess(process)});
            else
                RemoveFolder(folder);
        }
        // The web processes end within milliseconds of their views. The bus proxy that the
        // sandbox starts for each would wait for the end of the program; once no web process is
        // left, nothing needs them.
        const bool web =
            std::any_of(running.begin(), running.end(), [](const Running& r) { return r.web; });
        for (const Running& r : running)
            if (!web)
                kill(r.process, SIGKILL);
        if (running.empty() || g_get_monotonic_time() >= deadline)
            return;
        g_usleep(10 * 1000);
    }
}

} // namespace sorvane::browser
