// The engine's processes below the program as the memory watch finds and ends
// them, and the sandbox's folders that the end of the program removes: real
// processes of the test's own, started from copies of sleep(1) under the
// engine's command names, and real folders.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/MemoryWatch.h"
#include "browser/SandboxFolders.h"
#include "tests/MainLoop.h"

using namespace sorvane::browser;
namespace fs = std::filesystem;

namespace {

// A folder of the test's own, removed at the end.
struct TempFolder {
    TempFolder() {
        std::string name = (fs::temp_directory_path() / "sorvane-test-XXXXXX").string();
        path = mkdtemp(name.data());
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

// A child of this process, ended by its PID.
struct Child {
    explicit Child(const std::vector<std::string>& argv) {
        pid = fork();
        if (pid == 0) {
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~Child() { End(); }
    void End() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = 0;
        }
    }
    pid_t pid = 0;
};

std::string CommandName(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// Waits until the script has started its web process; returns it.
pid_t WaitForWebProcess(pid_t script) {
    pid_t child = 0;
    const bool started = loop::PumpUntil([&] {
        std::ifstream in("/proc/" + std::to_string(script) + "/task/" + std::to_string(script) +
                         "/children");
        return in >> child && CommandName(child) == "WebKitWebProces";
    });
    return started ? child : 0;
}

bool Gone(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const size_t close = stat.rfind(')');
    return close == std::string::npos || stat[close + 2] == 'Z';
}

// Programs under the names the engine's processes have: a network process and a
// web process of sleep(1)'s, a sandbox launcher that starts the web process,
// and a program of the user's (a desktop browser) that starts one of its own.
class EngineProcessesTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"WebKitNetworkProcess", "WebKitWebProcess", "browser"})
            fs::copy_file("/bin/sleep", dir.path / name);
        for (const char* name : {"bwrap", "desktop-browser"}) {
            std::ofstream script(dir.path / name);
            script << "#!/bin/sh\n" << (dir.path / "WebKitWebProcess") << " 60 &\nwait\n";
            script.close();
            fs::permissions(dir.path / name, fs::perms::owner_all);
        }
        fs::permissions(dir.path / "WebKitNetworkProcess", fs::perms::owner_all);
        fs::permissions(dir.path / "WebKitWebProcess", fs::perms::owner_all);
        network =
            std::make_unique<Child>(std::vector<std::string>{At("WebKitNetworkProcess"), "60"});
        sandbox = std::make_unique<Child>(std::vector<std::string>{At("bwrap")});
        browser = std::make_unique<Child>(std::vector<std::string>{At("desktop-browser")});
        web = WaitForWebProcess(sandbox->pid);
        browsersOwn = WaitForWebProcess(browser->pid);
        ASSERT_NE(web, 0);
        ASSERT_NE(browsersOwn, 0);
    }
    void TearDown() override {
        // What the scripts started outlives them.
        for (pid_t pid : {web, browsersOwn})
            if (pid > 0)
                kill(pid, SIGKILL);
    }
    std::string At(const char* name) const { return (dir.path / name).string(); }

    TempFolder dir;
    std::unique_ptr<Child> network, sandbox, browser;
    pid_t web = 0, browsersOwn = 0; // started by the scripts
};

TEST_F(EngineProcessesTest, AreTheNetworkProcessAndWhatRunsInTheSandboxNotTheUsersPrograms) {
    std::map<pid_t, std::string> found;
    for (const TEngineProcess& p : EngineProcesses(getpid())) {
        found[p.pid] = p.name;
        EXPECT_GT(p.ownKb, 0) << p.name;
    }
    EXPECT_EQ(found, (std::map<pid_t, std::string>{{network->pid, "WebKitNetworkPr"},
                                                   {sandbox->pid, "bwrap"},
                                                   {web, "WebKitWebProces"}}));
}

TEST_F(EngineProcessesTest, OverTheirLimitAreEndedAndTheUsersProgramsAreNot) {
    // Each of them holds more than nothing, the limit here; the watch reads at
    // once.
    const TMemoryWatch watch(0, 0);
    loop::PumpUntil([&] { return Gone(network->pid) && Gone(web) && Gone(sandbox->pid); });
    EXPECT_TRUE(Gone(network->pid));
    EXPECT_TRUE(Gone(web));
    EXPECT_TRUE(Gone(sandbox->pid));
    EXPECT_FALSE(Gone(browser->pid));
    EXPECT_FALSE(Gone(browsersOwn));
}

TEST(MemoryWatchReadings, ComeSoonerTheLessAProcessHasLeftBelowItsLimit) {
    const struct {
        long long headroomKb;
        guint ms;
    } cases[] = {
        {-1, 100},                 // over the limit already
        {0, 100},                  // at it
        {20 * 1024, 100},          // close to it: as often as a reading is worth
        {512 * 1024, 1000},        // a second's growth of the fastest page left
        {1000 * 1024, 1953},       // a resting page against the program's limit
        {100 * 1024 * 1024, 5000}, // far below: still every few seconds
    };
    for (const auto& c : cases)
        EXPECT_EQ(TMemoryWatch::NextReadingMs(c.headroomKb), c.ms) << c.headroomKb << " kB left";
}

// ---------------------------------------------------------------------------------------------

class SandboxFoldersTest : public testing::Test {
protected:
    void SetUp() override {
        fs::copy_file("/bin/sleep", programs.path / "WebKitWebProcess");
        fs::permissions(programs.path / "WebKitWebProcess", fs::perms::owner_all);
    }
    // A web process of sleep(1)'s, as the sandbox's command line names it, once
    // it runs as one.
    std::unique_ptr<Child> WebProcess(const char* seconds) const {
        auto child = std::make_unique<Child>(
            std::vector<std::string>{(programs.path / "WebKitWebProcess").string(), seconds});
        loop::PumpUntil([&] { return CommandName(child->pid) == "WebKitWebProces"; });
        return child;
    }
    // A folder as the sandbox makes it, for a process.
    void Make(const std::string& name, pid_t process, bool withInfo = true) {
        fs::create_directories(dir.path / name);
        if (withInfo)
            std::ofstream(dir.path / name / "bwrapinfo.json")
                << "{\n    \"child-pid\": " << process
                << ",\n    \"mnt-namespace\": 4026532242\n}\n";
    }
    bool Exists(const std::string& name) const { return fs::exists(dir.path / name); }
    std::string Ours(int n) const {
        return "webkit-" + std::to_string(getpid()) + "-" + std::to_string(n);
    }

    TempFolder dir, programs;
};

TEST_F(SandboxFoldersTest, OnlyOursWhoseProcessHasEndedAreRemoved) {
    Child ended({"/bin/true"});
    waitpid(ended.pid, nullptr, 0);
    const pid_t gone = ended.pid;
    ended.pid = 0;
    Make(Ours(1), gone); // noted before: an earlier program of our number left it
    const TSandboxFolders folders(dir.path.string());

    const auto sandboxRunning = WebProcess("60");
    struct {
        std::string name;
        pid_t process;
        bool withInfo;
        bool stays;
    } cases[] = {
        {Ours(2), gone, true, false},               // ours, its process ended
        {Ours(3), sandboxRunning->pid, true, true}, // ours, still running
        {Ours(4), gone, false, true},               // says for no process
        {"webkit-1-2", gone, true, true},           // another program's
        {Ours(5) + "x", gone, true, true},          // not a name the sandbox makes
        {"webkit-" + std::to_string(getpid()) + "0-1", gone, true, true},
    };
    for (const auto& c : cases)
        Make(c.name, c.process, c.withInfo);
    // What the sandbox did not make stays, and the folder with it.
    Make(Ours(6), gone);
    fs::create_directories(dir.path / Ours(6) / "inside");

    // A running web process is waited for; this one keeps running for the whole
    // wait.
    folders.RemoveEnded(50);
    EXPECT_TRUE(Exists(Ours(1)));
    EXPECT_TRUE(Exists(Ours(6)));
    for (const auto& c : cases)
        EXPECT_EQ(Exists(c.name), c.stays) << c.name;
}

TEST_F(SandboxFoldersTest, OneWhoseProcessEndsWhileItIsWaitedForIsRemoved) {
    const TSandboxFolders folders(dir.path.string());
    const auto running = WebProcess("0.2");
    Make(Ours(1), running->pid);
    folders.RemoveEnded(20000);
    EXPECT_FALSE(Exists(Ours(1)));
}

TEST_F(SandboxFoldersTest, ABusProxyLeftWithoutWebProcessesIsEndedAndItsFolderRemoved) {
    // The sandbox's bus proxies run until the program ends; the web processes did
    // end.
    const TSandboxFolders folders(dir.path.string());
    Child proxy({"/bin/sleep", "60"});
    Make(Ours(1), proxy.pid);
    folders.RemoveEnded(20000);
    EXPECT_FALSE(Exists(Ours(1)));
    EXPECT_TRUE(Gone(proxy.pid));
}

} // namespace
