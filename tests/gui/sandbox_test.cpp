// The real program where the system lets no unprivileged program create a user namespace (as in
// a plain chroot and in many containers), which the engine's sandbox needs: it says so and ends
// with the status of a failed start, instead of the engine aborting it. The namespaces are taken
// away from the program's process alone, by a seccomp filter; as root the test also runs the
// program as an unprivileged user, which only root can make it.

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <string>

#include <grp.h>
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/Application.h"
#include "tests/gui/GuiSupport.h"
#include "tests/gui/WebProcesses.h"

// Xlib's macros clash with names in the headers above; it comes last.
#include "tests/gui/ProgramSupport.h"

namespace {

using namespace gui;
using sorvane::platform::TApplication;

#if defined(__x86_64__)
constexpr unsigned NativeArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned NativeArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned NativeArch = 0; // the filter below is written for the two above
#endif

// After this, clone and unshare with CLONE_NEWUSER fail with EPERM, as where user namespaces
// are not allowed; clone3, whose flags a filter cannot read, is answered ENOSYS, so that the C
// library falls back to clone. The filter holds for the process and everything it starts.
void TakeAwayUserNamespaces() {
    constexpr unsigned Flags = offsetof(seccomp_data, args); // the low half, little-endian
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NativeArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unshare, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, Flags),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_NEWUSER, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        _exit(127);
}

bool FilterFitsThisMachine() {
    return NativeArch != 0 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
}

// The unprivileged user that root runs the program as.
struct User {
    uid_t uid = 65534;
    gid_t gid = 65534;
};
User Nobody() {
    User user;
    if (const passwd* entry = getpwnam("nobody")) {
        user.uid = entry->pw_uid;
        user.gid = entry->pw_gid;
    }
    return user;
}

void BecomeUser(const User& user) {
    if (setgroups(0, nullptr) != 0 || setresgid(user.gid, user.gid, user.gid) != 0 ||
        setresuid(user.uid, user.uid, user.uid) != 0)
        _exit(127);
}

// How the program is started: as an unprivileged user other than the test's (only root can), and
// whether it may make user namespaces.
struct Start {
    bool asUnprivileged;
    bool withoutUserNamespaces;
};

using Environment = std::map<std::string, std::string>;

// Home, data, cache and runtime folders of the program's own when it runs as another user than
// the test: the test's are root's.
class UserFolders {
public:
    UserFolders(bool needed, const User& user) {
        if (!needed)
            return;
        std::string name = Glib::build_filename(Glib::get_tmp_dir(), "sorvane-user-XXXXXX");
        if (!g_mkdtemp(name.data())) {
            ADD_FAILURE() << "cannot make " << name;
            return;
        }
        m_path = name;
        if (chown(m_path.c_str(), user.uid, user.gid) != 0)
            ADD_FAILURE() << "cannot hand " << m_path << " to uid " << user.uid;
    }
    ~UserFolders() {
        if (!m_path.empty())
            std::filesystem::remove_all(m_path);
    }
    Environment Variables() const {
        if (m_path.empty())
            return {};
        return {{"HOME", m_path},
                {"XDG_DATA_HOME", m_path + "/data"},
                {"XDG_CACHE_HOME", m_path + "/cache"},
                {"XDG_CONFIG_HOME", m_path + "/config"},
                {"XDG_RUNTIME_DIR", m_path},
                {"DBUS_SESSION_BUS_ADDRESS", ""}};
    }

private:
    std::string m_path;
};

// The program, started as the test's user or as an unprivileged one, with or without user
// namespaces.
class Launch {
public:
    explicit Launch(Start start)
        : m_folders(start.asUnprivileged, m_user),
          m_program({}, m_folders.Variables(), false, [start, user = m_user] {
              if (start.asUnprivileged)
                  BecomeUser(user);
              if (start.withoutUserNamespaces)
                  TakeAwayUserNamespaces();
          }) {}
    Program& program() { return m_program; }

private:
    User m_user = Nobody();
    UserFolders m_folders;
    Program m_program;
};

// The window of the process that the window manager manages with this title.
Window ManagedWindow(GPid pid, const std::string& title) {
    Display* dpy = ServerDisplay();
    for (unsigned long w : Cardinals(DefaultRootWindow(dpy), "_NET_CLIENT_LIST", XA_WINDOW))
        if (Property(w, "_NET_WM_PID", XA_CARDINAL) == std::to_string(pid) &&
            Property(w, "_NET_WM_NAME", XInternAtom(dpy, "UTF8_STRING", False)) == title)
            return w;
    return 0;
}

// Without user namespaces the program starts no web process: it says why, on standard error and
// in the box of a failed start, and ends with 1 when the box is answered.
void ExpectRefusedStart(Program& program) {
    std::string output;
    Window box = 0;
    ASSERT_TRUE(PumpUntil([&] {
        output += program.ErrorOutput();
        return (box = ManagedWindow(program.Pid(), "Application Error")) != 0 ||
               program.Ending() != "running";
    })) << "neither a box nor an end; standard error:\n"
        << output;
    ASSERT_NE(box, 0u) << program.Ending() << "; standard error:\n" << output;
    output += program.ErrorOutput();
    EXPECT_NE(output.find("The web engine's sandbox cannot start"), std::string::npos) << output;
    EXPECT_NE(output.find("user namespace"), std::string::npos) << output;
    EXPECT_TRUE(WebProcesses().empty());

    DeleteWindow(box);
    EXPECT_EQ(program.WaitExit(), TApplication::StartupFailedExitCode) << program.Ending();
}

// The program runs with its sandboxed web process and ends at a session's signal as usual.
void ExpectSandboxedRun(Program& program) {
    EXPECT_TRUE(
        PumpUntil([&] { return !WebProcesses().empty() || program.Ending() != "running"; }));
    ASSERT_EQ(program.Ending(), "running") << program.ErrorOutput();
    EXPECT_FALSE(WebProcesses().empty());
    kill(program.Pid(), SIGTERM);
    EXPECT_EQ(program.WaitExit(), 0) << program.Ending() << "\n" << program.ErrorOutput();
}

class SandboxTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        Gtk::Main::init_gtkmm_internals();
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    }
};

TEST_F(SandboxTest, WithoutUserNamespacesAnUnprivilegedStartSaysWhyAndFails) {
    if (!FilterFitsThisMachine())
        GTEST_SKIP() << "the seccomp filter is written for little-endian x86-64 and AArch64";
    Launch launch({geteuid() == 0, true});
    ExpectRefusedStart(launch.program());
}

// The same user with the namespaces: the check lets the program on.
TEST_F(SandboxTest, WithUserNamespacesAnUnprivilegedStartRuns) {
    Launch launch({geteuid() == 0, false});
    ExpectSandboxedRun(launch.program());
}

// Root's sandbox needs no user namespace; the program must not refuse to start there.
TEST_F(SandboxTest, WithoutUserNamespacesRootStillRuns) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root runs the sandbox without a user namespace";
    if (!FilterFitsThisMachine())
        GTEST_SKIP() << "the seccomp filter is written for little-endian x86-64 and AArch64";
    Launch launch({false, true});
    ExpectSandboxedRun(launch.program());
}

} // namespace
