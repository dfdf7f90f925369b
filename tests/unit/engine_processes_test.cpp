// The engine's processes below the program as the memory watch finds and ends them: real
// processes of the test's own, started from copies of sleep(1) under the engine's command names.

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
    for (int i = 0; i < 20000; ++i) {
        std::ifstream in("/proc/" + std::to_string(script) + "/task/" + std::to_string(script) +
                         "/children");
        pid_t child = 0;
        if (in >> child && CommandName(child) == "WebKitWebProces")
            return child;
        usleep(1000);
    }
    return 0;
}

bool Gone(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const size_t close = stat.rfind(')');
    return close == std::string::npos || stat[close + 2] == 'Z';
}

// Programs under the names the engine's processes have: a network process and a web process
// of sleep(1)'s, a sandbox launcher that starts the web process, and a program of the user's (a
// desktop browser) that starts one of its own.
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
    // Each of them holds more than nothing, the limit here; the watch reads at once.
    const TMemoryWatch watch(0, 0);
    for (int i = 0; i < 20000 && !(Gone(network->pid) && Gone(web) && Gone(sandbox->pid)); ++i)
        usleep(1000);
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

} // namespace
