// Pages that take ever more memory, against limits made small for the test so that nothing on this
// machine has to grow far: a script heap that grows, a picture whose drawing never ends (in either
// view), a compressed answer that inflates in the network process.

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "tests/gui/HeavyPages.h"
#include "tests/gui/PageSupport.h"
#include "tests/gui/WebProcesses.h"
#include "tests/gui/WindowFixture.h"

using namespace sorvane::ui;

namespace {

using gui::ClickElement;
using gui::Script;
using gui::Title;

// The limits in this test, in megabytes, and the most any process below this one may reach
// before the test ends it itself and fails.
constexpr unsigned TestLimit = 200;
constexpr unsigned TestNetworkLimit = 50;
constexpr long long SafetyKb = 1500 * 1024;
// What the engine's processes may hold together: one of them at its limit with what it grows
// between two readings of the watch, and the others far below theirs.
constexpr long long TreeBoundKb = 2 * TestLimit * 1024;

constexpr const char* StoppedTitle = "页面已停止运行";
constexpr const char* PicturePath = "/nested.svg";

// Grows by 32 MB every 250 ms, each block written so that it is really held, and stops at
// 1000 MB should nothing end it.
constexpr const char* GrowingPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<title>growing</title><script>
const held = [];
const growing = setInterval(() => {
  if (held.length >= 1000 / 32) { clearInterval(growing); return; }
  held.push(new Uint8Array(32 << 20).fill(1));
  document.title = 'growing ' + held.length * 32;
}, 250);
</script></head><body>growing</body></html>)";

constexpr const char* PicturePage = R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<title>picture</title></head><body><img src="/nested.svg"></body></html>)";

// The view's title as the engine last reported it: asking the page would wait for its process,
// which is busy growing.
bool ShowsStopped(TWebBrowser* browser) {
    const gchar* title = browser->View() ? webkit_web_view_get_title(browser->View()) : nullptr;
    return title && std::string(title) == StoppedTitle;
}

// The most the engine's processes held, each and together.
struct Peak {
    long long processKb = 0;
    long long treeKb = 0;
};

class MemoryTest : public WindowTest {
protected:
    static void SetUpTestSuite() {
        StartEngine({.webProcessMb = TestLimit, .networkProcessMb = TestNetworkLimit});
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
    }
    // Pumps until the condition holds, reading every process below this one on the way.
    bool WatchUntil(const std::function<bool()>& condition, Peak& peak) {
        const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
        while (!condition() && g_get_monotonic_time() < deadline) {
            gui::Pump(100);
            long long treeKb = 0;
            for (const auto& [pid, own] : gui::DescendantsOwnMemory()) {
                treeKb += own.kb;
                peak.processKb = std::max(peak.processKb, own.kb);
                if (own.kb > SafetyKb) {
                    kill(pid, SIGKILL);
                    ADD_FAILURE() << own.name << " reached " << own.kb << " kB";
                }
            }
            peak.treeKb = std::max(peak.treeKb, treeKb);
        }
        return condition();
    }
    void ExpectBounded(const Peak& peak) {
        std::printf("the engine's processes held at most %lld kB together, one %lld kB\n",
                    peak.treeKb, peak.processKb);
        EXPECT_LT(peak.treeKb, TreeBoundKb);
    }
    // The network process now, or 0.
    static pid_t NetworkProcess() {
        for (const auto& [pid, own] : gui::DescendantsOwnMemory())
            if (own.name == "WebKitNetworkPr")
                return pid;
        return 0;
    }
    // The window goes on: a search loads its result page, and the start view's page answers.
    void ExpectUsable() {
        const size_t searches = site->CountFor(ShopPath);
        ASSERT_TRUE(WaitLoadedAfter(form->m_web2, [&] { form->Button1Click(nullptr); }));
        EXPECT_EQ(site->CountFor(ShopPath), searches + 1);
        EXPECT_NE(Title(form->m_web2).find("店铺搜索"), std::string::npos) << Title(form->m_web2);
        EXPECT_EQ(Script(form->m_web, "1 + 1"), "2");
    }
};

// What the program says when it ends a process of the engine over its limit.
constexpr const char* EndedWarning = "Ended the engine's";

TEST_F(MemoryTest, APageThatGrowsWithoutEndIsEndedAtTheLimitLoadedOnceMoreThenShowsOurPage) {
    const gui::ExpectWebProcessEnds overTheLimit;
    const gui::ExpectWarning said(EndedWarning);
    site->SetPage(ShopPath, "text/html; charset=utf-8", GrowingPage);
    Start();
    ASSERT_TRUE(WaitPlacedAndLoaded());
    const std::string startTitle = gui::EvaluateScript(form->m_web->View(), "document.title");
    gui::TerminationLog startLog(form->m_web->View());

    form->Label2Click(form->Label2);
    ASSERT_TRUE(gui::PumpUntil([&] { return form->m_web2->View() != nullptr; }));
    gui::TerminationLog log(form->m_web2->View());
    Peak peak;
    ASSERT_TRUE(WatchUntil([&] { return log.Reasons().size() == 2; }, peak))
        << log.Reasons().size() << " ends, the largest process " << peak.processKb << " kB";
    // Ended from outside, which the engine reports as a crash.
    EXPECT_EQ(log.Reasons(), (std::vector{WEBKIT_WEB_PROCESS_CRASHED, WEBKIT_WEB_PROCESS_CRASHED}));
    RecordProperty("largest_web_process_kb", std::to_string(peak.processKb));
    ExpectBounded(peak);

    // Loaded once more after the first end, then our page; nothing loads by itself after it.
    ASSERT_TRUE(WaitLoaded(form->m_web2));
    ASSERT_TRUE(gui::PumpUntil([&] { return ShowsStopped(form->m_web2); }));
    gui::Pump(1500);
    EXPECT_EQ(site->CountFor(ShopPath), 2u);
    EXPECT_EQ(log.Reasons().size(), 2u);

    // The start view lives in a process of its own and never noticed.
    EXPECT_TRUE(startLog.Reasons().empty());
    EXPECT_EQ(gui::EvaluateScript(form->m_web->View(), "document.title"), startTitle);
    EXPECT_EQ(site->CountFor(StartPath), 1u);
}

// The engine draws the picture in its web process's loop and does not look at its own memory
// until the drawing is done, which it never is.
TEST_F(MemoryTest, APictureThatNeverFinishesDrawingIsEndedInTheResultViewAndTheWindowGoesOn) {
    const gui::ExpectWebProcessEnds overTheLimit;
    const gui::ExpectWarning said(EndedWarning);
    site->SetPage(PicturePath, "image/svg+xml", gui::NestedUsePicture());
    site->SetPage(ShopPath, "text/html; charset=utf-8", PicturePage);
    StartPlaced();
    form->Label2Click(form->Label2);
    ASSERT_TRUE(gui::PumpUntil([&] { return form->m_web2->View() != nullptr; }));
    gui::TerminationLog log(form->m_web2->View());
    Peak peak;
    ASSERT_TRUE(WatchUntil([&] { return ShowsStopped(form->m_web2); }, peak))
        << log.Reasons().size() << " ends, the largest process " << peak.processKb << " kB";
    EXPECT_EQ(log.Reasons().size(), 2u);
    ExpectBounded(peak);

    site->RemovePage(ShopPath);
    ExpectUsable();
}

TEST_F(MemoryTest, APictureThatNeverFinishesDrawingAsTheStartPageIsEndedAndTheWindowGoesOn) {
    const gui::ExpectWebProcessEnds overTheLimit;
    const gui::ExpectWarning said(EndedWarning);
    site->SetPage(PicturePath, "image/svg+xml", gui::NestedUsePicture());
    site->SetPage(StartPath, "text/html; charset=utf-8", PicturePage);
    Start();
    ASSERT_TRUE(gui::PumpUntil([&] { return form->m_web->View() != nullptr; }));
    gui::TerminationLog log(form->m_web->View());
    Peak peak;
    ASSERT_TRUE(WatchUntil([&] { return ShowsStopped(form->m_web); }, peak))
        << log.Reasons().size() << " ends, the largest process " << peak.processKb << " kB";
    EXPECT_EQ(log.Reasons().size(), 2u);
    ExpectBounded(peak);
    // Placed over our page, which offers the start page again.
    ASSERT_TRUE(WaitPlaced());
    site->RemovePage(StartPath);
    const size_t starts = site->CountFor(StartPath);
    ASSERT_TRUE(WaitLoadedAfter(form->m_web, [&] { ClickElement(form->m_web, "a"); }));
    EXPECT_EQ(site->CountFor(StartPath), starts + 1);
    EXPECT_NE(Title(form->m_web), StoppedTitle);

    ASSERT_TRUE(WaitLoadedAfter(form->m_web2, [&] { form->Label2Click(form->Label2); }));
    ExpectUsable();
}

// The network process inflates the answer faster than the web process takes it, and the engine
// sets it no limit of its own.
TEST_F(MemoryTest, AnAnswerThatInflatesWithoutEndEndsTheNetworkProcessAndItsViewShowsOurPage) {
    const gui::ExpectWarning said(EndedWarning);
    site->SetPage(ShopPath, "text/html; charset=utf-8", gui::InflatingPage(size_t(1) << 30));
    site->AddHeader(ShopPath, "Content-Encoding", "gzip");
    StartPlaced();
    const pid_t network = NetworkProcess();
    ASSERT_NE(network, 0);
    gui::TerminationLog startLog(form->m_web->View());

    form->Label2Click(form->Label2);
    Peak peak;
    ASSERT_TRUE(WatchUntil([&] { return ShowsStopped(form->m_web2); }, peak))
        << "the largest process " << peak.processKb << " kB";
    ExpectBounded(peak);
    EXPECT_NE(NetworkProcess(), network) << "the network process was not the one ended";
    // Not loaded again by itself.
    gui::Pump(1500);
    EXPECT_EQ(site->CountFor(ShopPath), 1u);
    EXPECT_EQ(Title(form->m_web2), StoppedTitle);

    site->RemovePage(ShopPath);
    site->ClearHeaders(ShopPath);
    ExpectUsable();
    EXPECT_TRUE(startLog.Reasons().empty());
}

} // namespace
