// A page that grows without end, against a web-process memory limit made small for the test so
// that nothing on this machine has to grow far. Its own binary: the limit is read when the
// engine is set up, once per process.

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "tests/gui/WebProcesses.h"
#include "tests/gui/WindowFixture.h"

using namespace sorvane::ui;

namespace {

// The limit in this test, in megabytes, and the most any web process may reach before the test
// ends it itself and fails.
constexpr unsigned TestLimit = 200;
constexpr long long SafetyKb = 1500 * 1024;

// Grows by 32 MB every 250 ms, each block written so that it is really held, and stops at
// 1000 MB should nothing end it: the engine measures every few seconds, and the process must
// not grow far past the limit meanwhile.
constexpr const char* GrowingPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<title>growing</title><script>
const held = [];
const growing = setInterval(() => {
  if (held.length >= 1000 / 32) { clearInterval(growing); return; }
  held.push(new Uint8Array(32 << 20).fill(1));
  document.title = 'growing ' + held.length * 32;
}, 250);
</script></head><body>growing</body></html>)";

class MemoryTest : public WindowTest {
protected:
    static void SetUpTestSuite() {
        WebProcessMemoryLimit = TestLimit;
        WindowTest::SetUpTestSuite();
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
    }
    // Pumps until the condition holds, watching every web process below this one on the way;
    // the largest seen goes to peakKb.
    bool WatchUntil(const std::function<bool()>& condition, long long& peakKb) {
        const gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
        while (!condition() && g_get_monotonic_time() < deadline) {
            // Reading a process's memory map often slows its own allocations down; ten times a
            // second is enough.
            gui::Pump(100);
            for (const auto& [pid, ticks] : gui::WebProcesses()) {
                const long long kb = gui::AnonymousDirtyKb(pid);
                peakKb = std::max(peakKb, kb);
                if (kb > SafetyKb) {
                    kill(pid, SIGKILL);
                    ADD_FAILURE() << "a web process reached " << kb << " kB";
                }
            }
        }
        return condition();
    }
};

TEST_F(MemoryTest, APageThatGrowsWithoutEndIsEndedAtTheLimitLoadedOnceMoreThenShowsOurPage) {
    const gui::ExpectWebProcessEnds overTheLimit;
    site->SetPage(ShopPath, "text/html; charset=utf-8", GrowingPage);
    Start();
    ASSERT_TRUE(WaitPlacedAndLoaded());
    const std::string startTitle = gui::EvaluateScript(form->m_web->View(), "document.title");
    gui::TerminationLog startLog(form->m_web->View());

    form->Label2Click(form->Label2);
    ASSERT_TRUE(gui::PumpUntil([&] { return form->m_web2->View() != nullptr; }));
    gui::TerminationLog log(form->m_web2->View());
    long long peakKb = 0;
    ASSERT_TRUE(WatchUntil([&] { return log.Reasons().size() == 2; }, peakKb))
        << log.Reasons().size() << " ends, the largest web process " << peakKb << " kB";
    EXPECT_EQ(log.Reasons(), (std::vector{WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT,
                                          WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT}));
    RecordProperty("largest_web_process_kb", std::to_string(peakKb));
    std::printf("the largest web process held %lld kB against a limit of %u MB\n", peakKb,
                TestLimit);

    // Loaded once more after the first end, then our page; nothing loads by itself after it.
    ASSERT_TRUE(WaitLoaded(form->m_web2));
    ASSERT_TRUE(gui::PumpUntil([&] {
        return gui::EvaluateScript(form->m_web2->View(), "document.title") == "页面已停止运行";
    }));
    gui::Pump(1500);
    EXPECT_EQ(site->CountFor(ShopPath), 2u);
    EXPECT_EQ(log.Reasons().size(), 2u);

    // The start view lives in a process of its own and never noticed.
    EXPECT_TRUE(startLog.Reasons().empty());
    EXPECT_EQ(gui::EvaluateScript(form->m_web->View(), "document.title"), startTitle);
    EXPECT_EQ(site->CountFor(StartPath), 1u);
}

} // namespace
