/*
 * Checks how often the shared display clock ticks, and what drives it, by counting calls while the
 * message loop runs. Real windows supply the frames, so each pacing test first waits until the
 * clock reports that it follows them and then counts over a second. The limits are loose because
 * the timing is real.
 */
#include <gtest/gtest.h>

#include "look/DisplayClock.h"
#include "tests/support/HostWindow.h"
#include "tests/support/TestSupport.h"

namespace qm
{
namespace
{
    struct TickCounter : DisplayClock::Listener
    {
        void displayTick (double) override { ++ticks; }
        int ticks = 0;
    };

    /** Ticks seen over a second of the message loop. */
    int ticksInASecond (const TickCounter& counter)
    {
        // Counts from the current total, so ticks that came during an earlier wait are left out.
        const auto before = counter.ticks;
        test::pumpMessageLoop (1000);
        return counter.ticks - before;
    }
} // namespace

TEST (DisplayClock, AListenerOnScreenTicksWithItsWindowsFramesAndTheClocksOwnTimerOnlyWatches)
{
    juce::SharedResourcePointer<DisplayClock> clock;
    juce::Component view;
    TickCounter counter;
    test::HostWindow window (view, 100, 100);
    // Declared last, so it is destroyed before the counter and the component it was given.
    DisplayClock::Ticking ticking (counter, view);

    ASSERT_TRUE (test::pumpUntil ([&] { return clock->isPacedByFrames(); }, 10000));
    const auto ticks = ticksInASecond (counter);
    EXPECT_GT (ticks, 10);
    EXPECT_LE (ticks, 32);   // 30 a second, however fast the display's frames come
}

TEST (DisplayClock, WhenTheFramesStopTheClockGoesOnFromItsTimerAndFollowsThemAgainWhenTheyCome)
{
    juce::SharedResourcePointer<DisplayClock> clock;
    juce::Component view;
    TickCounter paced, unpaced;
    // Registered without a component, so it can show that ticks go on while the other listener's
    // component has no window.
    DisplayClock::Ticking alsoTicking (unpaced);
    auto window = std::make_unique<test::HostWindow> (view, 100, 100);
    DisplayClock::Ticking ticking (paced, view);
    ASSERT_TRUE (test::pumpUntil ([&] { return clock->isPacedByFrames(); }, 10000));

    // The paced component leaves its window but lives on; nothing tells the clock.
    window.reset();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! clock->isPacedByFrames(); }, 5000));
    EXPECT_GT (ticksInASecond (unpaced), 10);

    // The same component gets a new window and its Ticking is not made again, so the clock has to
    // find the frames by itself.
    window = std::make_unique<test::HostWindow> (view, 100, 100);
    EXPECT_TRUE (test::pumpUntil ([&] { return clock->isPacedByFrames(); }, 10000));
    EXPECT_GT (ticksInASecond (paced), 10);
}

TEST (DisplayClock, APeriodicCallKeepsItsOwnRateOnTheTicks)
{
    juce::Component view;
    test::HostWindow window (view, 100, 100);

    for (const int rate : { 4, 5, 10 })
    {
        int calls = 0;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        {
            // The inner scope ends the periodic call before the elapsed time is read, so no call
            // can come after the measured span.
            DisplayClock::Periodic periodic (view, rate, [&] { ++calls; });
            test::pumpMessageLoop (2000);
        }
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

        SCOPED_TRACE (rate);
        EXPECT_GE (calls, 1);
        // Uses the measured time, so a slow run is allowed its extra calls. At rate 4 over 2.0 s
        // the limit is 8 + 2 = 10 calls; at rate 10 it is 22.
        EXPECT_LE (calls, juce::roundToInt (rate * seconds) + 2);
    }
}
} // namespace qm
