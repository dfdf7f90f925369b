// A long day of shop searches on one window: every search reaches the server, the result page
// shows each time, and neither the window's process nor the engine's grow with the searches.

#include <algorithm>
#include <fstream>

#include "search/CreditLevels.h"
#include "tests/gui/WebProcesses.h"
#include "tests/gui/WindowFixture.h"

using namespace sorvane::ui;

namespace {

constexpr int Searches = 1000;
constexpr int SettleSearches = 50; // caches and pools fill up during the first ones
// A sanitizer build holds freed memory back on purpose and says how much more it may grow.
#ifndef SORVANE_SOAK_EXTRA_GROWTH_KB
#define SORVANE_SOAK_EXTRA_GROWTH_KB 0
#endif
constexpr long AllowedGrowthKb = 10 * 1024 + SORVANE_SOAK_EXTRA_GROWTH_KB;

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Counts the ends of a view's web process.
struct Deaths {
    explicit Deaths(WebKitWebView* view)
        : signal(view, "web-process-terminated",
                 G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                     ++static_cast<Deaths*>(self)->count;
                 }),
                 this) {}
    gui::ViewSignal signal;
    int count = 0;
};

TEST_F(WindowTest, AThousandSearchesInARowAllArriveAndTheProcessDoesNotGrow) {
    Start();
    ASSERT_TRUE(WaitPlaced());
    ASSERT_TRUE(WaitLoadedAfter(form->m_web2, [&] { form->Label2Click(form->Label2); }));
    ASSERT_EQ(site->CountFor(ShopPath), 1u);
    const Deaths deaths(form->m_web2->View());

    long settledKb = 0;
    const gint64 started = g_get_monotonic_time();
    for (int n = 1; n <= Searches; ++n) {
        // A new keyword and range each time; every third range is reversed for the swap.
        const int a = n % 20, b = (n * 7) % 20;
        form->m_key->SetText("soak " + std::to_string(n));
        form->m_sc->SetItemIndex(a);
        form->m_ec->SetItemIndex(b);
        site->ClearRequests(); // the fixture's own record should not count as growth
        form->Button1Click(nullptr);

        ASSERT_EQ(WaitForRequests(ShopPath, 1), 1u) << "search " << n << " did not arrive";
        const std::string expected = "k=soak%20" + std::to_string(n) + "&&sc=" +
                                     std::string(sorvane::CreditLevelCode(std::min(a, b))) +
                                     "&ec=" + std::string(sorvane::CreditLevelCode(std::max(a, b)));
        ASSERT_EQ(site->RequestsFor(ShopPath)[0].query, expected) << "search " << n;
        // The result page of this search, not of an earlier one.
        const std::string word = "“soak " + std::to_string(n) + "”";
        ASSERT_TRUE(gui::PumpUntil([&] {
            const gchar* title = webkit_web_view_get_title(form->m_web2->View());
            return !webkit_web_view_is_loading(form->m_web2->View()) && title &&
                   std::string(title).find(word) != std::string::npos;
        })) << "search "
            << n << " did not show";
        if (n == SettleSearches)
            settledKb = ResidentKb();
    }
    const double seconds = double(g_get_monotonic_time() - started) / G_USEC_PER_SEC;
    // The last search has shown; what it leaves to be freed later is freed within a moment.
    gui::Pump(500);
    const long finalKb = ResidentKb();
    std::printf("%d searches in %.1f s; resident %ld kB after %d, %ld kB at the end\n", Searches,
                seconds, settledKb, SettleSearches, finalKb);
    EXPECT_EQ(deaths.count, 0);
    EXPECT_LT(finalKb - settledKb, AllowedGrowthKb);
    // The window is still the window: the last search's title shows and the strip kept it.
    EXPECT_NE(gui::EvaluateScript(form->m_web2->View(), "document.title").find("“soak 1000”"),
              std::string::npos);
    EXPECT_EQ(form->m_key->Text(), "soak 1000");
}

// What the engine's processes hold of their own together, in kilobytes.
long long EngineKb() {
    long long kb = 0;
    for (const auto& [pid, own] : gui::DescendantsOwnMemory())
        kb += own.kb;
    return kb;
}

// Each result page lists 150 pictures of 160 x 160 that no earlier page had, as a marketplace's
// listings do: the result view keeps what the page on show needs, not every earlier page's
// pictures (some 3 MB a search, kept until a collection of the script heap that did not come).
TEST_F(WindowTest, SearchesWhosePagesBringNewPicturesEachTimeKeepOnlyWhatThePageOnShowNeeds) {
    constexpr int PictureSearches = 60, PictureSettle = 5;
    constexpr long long AllowedGrowthKb = 80 * 1024;
    site->SetThumbnails(150);
    Start();
    ASSERT_TRUE(WaitPlacedAndLoaded());
    long long settledKb = 0;
    for (int n = 1; n <= PictureSearches; ++n) {
        const size_t pictures = site->Requests().size();
        ASSERT_TRUE(WaitLoadedAfter(form->m_web2,
                                    [&] {
                                        if (n == 1)
                                            form->Label2Click(form->Label2);
                                        else
                                            form->Button1Click(nullptr);
                                    }))
            << "search " << n;
        // Every picture asked for and the page complete: each one has been decoded and drawn.
        ASSERT_GE(site->Requests().size(), pictures + 151) << "search " << n;
        if (n == PictureSettle)
            settledKb = EngineKb();
    }
    const long long finalKb = EngineKb();
    std::printf("the engine's processes held %lld kB after %d searches with new pictures, %lld kB "
                "after %d\n",
                settledKb, PictureSettle, finalKb, PictureSearches);
    EXPECT_LT(finalKb - settledKb, AllowedGrowthKb);
}

} // namespace
