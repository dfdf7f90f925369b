#pragma once

#include <sys/types.h>

#include <set>
#include <string>

namespace sorvane::browser {

// The folders that the engine's sandbox makes for each sandboxed process it starts (a web
// process, a bus proxy): "webkit-PID-N" with PID this program's, in the ".flatpak" folder of the
// user's runtime folder, or of the cache folder where there is no runtime folder. The engine
// leaves them behind, so that they pile up over the starts; where they are in the cache folder
// they even survive a reboot.
class TSandboxFolders {
public:
    // Notes the folders that carry this process's number already: an earlier program that had
    // the same number left them, and they are not ours. Made before the first sandboxed process.
    TSandboxFolders();
    explicit TSandboxFolders(std::string parent);

    // Removes each folder that this program's sandbox made for a process that has ended, waiting
    // up to waitMs for those still running; leaves the others as they are.
    void RemoveEnded(int waitMs) const;

    // The folder of the folders.
    const std::string& Parent() const { return m_parent; }

private:
    // Whether the folder's name makes it one of this process's.
    bool IsOurs(const std::string& name) const;

    std::string m_parent;
    std::string m_prefix; // "webkit-PID-"
    std::set<std::string> m_earlier;
};

// The process that the sandbox started for a folder, from its bwrapinfo.json; 0 when it says none.
pid_t SandboxedProcess(const std::string& folder);

} // namespace sorvane::browser
