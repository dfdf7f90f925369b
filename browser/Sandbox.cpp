#include "browser/Sandbox.h"

#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <glib.h>

namespace sorvane::browser {

namespace {

// Where the engine's build runs bubblewrap from.
constexpr char Bubblewrap[] = "/usr/bin/bwrap";

// Whether the engine will ask the kernel for a user namespace on our behalf. With root's rights
// (root itself, or bubblewrap installed setuid root) it makes its namespaces without one; inside
// a Flatpak the engine asks Flatpak for the sandbox instead. The program never takes the sandbox
// for off: where it cannot start, the program says so.
bool SandboxNeedsUserNamespace() {
    if (getuid() == 0 || g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS))
        return false;
    struct stat info {};
    return !(stat(Bubblewrap, &info) == 0 && (info.st_mode & S_ISUID) && info.st_uid == 0);
}

int EndAtOnce(void*) {
    return 0;
}

// Makes a child in a user namespace of its own, as bubblewrap first does, and lets it end at
// once. 0, or the errno of the refusal. Only the namespace is asked for: what bubblewrap may do
// in it can be granted to bubblewrap alone (as by a security profile of its own), which a probe
// of ours cannot see.
int TryUserNamespace() {
    alignas(16) static char stack[16 * 1024];
    const pid_t child = clone(EndAtOnce, stack + sizeof stack, CLONE_NEWUSER | SIGCHLD, nullptr);
    if (child < 0)
        return errno;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}

} // namespace

void RequireEngineSandbox() {
    if (!SandboxNeedsUserNamespace())
        return;
    if (const int refused = TryUserNamespace())
        throw std::runtime_error(
            std::string("The web engine's sandbox cannot start: this system lets no program "
                        "without root rights create a user namespace (") +
            std::strerror(refused) +
            "), as in a plain chroot and in many containers. Run Sorvane where unprivileged "
            "user namespaces are allowed.");
}

} // namespace sorvane::browser
