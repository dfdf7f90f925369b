// The platform's timer on the main loop, without a display.

#include <functional>

#include <gtest/gtest.h>

#include "platform/Timer.h"
#include "tests/MainLoop.h"

using namespace sorvane::platform;
using loop::Pump;
using loop::PumpUntil;

namespace {

TEST(TTimer, TicksEveryIntervalWhileEnabledAndStopsWhenItsHandlerSaysSo) {
    TTimer timer("Timer1");
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000u);
    int ticks = 0;
    timer.OnTimer = [&](TObject* sender) {
        EXPECT_EQ(sender, &timer);
        ++ticks;
    };
    timer.SetInterval(10);
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
    timer.SetEnabled(false);
    const int stopped = ticks;
    Pump(100);
    EXPECT_EQ(ticks, stopped);

    // A handler that stops its own timer runs once.
    ticks = 0;
    timer.OnTimer = [&](TObject*) {
        ++ticks;
        timer.SetEnabled(false);
    };
    timer.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return ticks == 1; }));
    Pump(100);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(timer.Enabled());

    // One that sets a new interval goes on at that one.
    ticks = 0;
    timer.OnTimer = [&](TObject*) {
        if (++ticks == 1)
            timer.SetInterval(20);
    };
    timer.SetEnabled(true);
    EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; }));
    EXPECT_EQ(timer.Interval(), 20u);

    // No interval, no ticks.
    ticks = 0;
    timer.SetInterval(0);
    Pump(100);
    EXPECT_EQ(ticks, 0);
}

} // namespace
