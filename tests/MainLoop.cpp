#include "tests/MainLoop.h"

#include <glib.h>

namespace loop {

bool PumpUntil(const std::function<bool()>& condition, int timeoutMs) {
    const gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    // A ticking source keeps the blocking iteration from sleeping past the deadline, and wakes it
    // for a condition that another thread makes true.
    const guint tick = g_timeout_add(
        5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool met = condition();
    while (!met && g_get_monotonic_time() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        met = condition();
    }
    g_source_remove(tick);
    return met;
}

void Pump(int milliseconds) {
    const gint64 end = g_get_monotonic_time() + gint64(milliseconds) * 1000;
    PumpUntil([&] { return g_get_monotonic_time() >= end; }, milliseconds + 1000);
}

} // namespace loop
