#include "look/DisplayClock.h"

namespace qm
{
namespace
{
    constexpr double tickMs = 1000.0 / DisplayClock::ticksPerSecond;

    // A frame this close before a tick is due takes it: frames come at the display's rate, and
    // waiting for the next one would drop the clock well below 30 ticks a second.
    constexpr double earlyMs = 4.0;

    // Frames that stopped this long ago no longer pace the clock.
    constexpr double framesGoneMs = 100.0;
} // namespace

DisplayClock::Pacer::Pacer (juce::Component& pacer)
    : frames (&pacer, [c = &clock.get()] { c->frame(); })
{
}

DisplayClock::Ticking::Ticking (Listener& l) : listener (l)
{
    clock->add (listener);
}

DisplayClock::Ticking::Ticking (Listener& l, juce::Component& pacer) : Ticking (l)
{
    frames.emplace (pacer);
}

DisplayClock::Ticking::~Ticking()
{
    frames.reset();
    clock->remove (listener);
}

DisplayClock::Periodic::Periodic (juce::Component& pacer, int timesPerSecond, std::function<void()> c)
    : call (std::move (c)), periodSeconds (1.0 / juce::jlimit (1, ticksPerSecond, timesPerSecond)), ticking (*this, pacer)
{
}

void DisplayClock::Periodic::displayTick (double now)
{
    // Calls keep to their own grid, so that the rate holds although ticks come only every 33 ms.
    if (now + 0.5 * tickMs / 1000.0 < dueSeconds)
        return;

    dueSeconds = now - dueSeconds > periodSeconds ? now + periodSeconds : dueSeconds + periodSeconds;
    call();
}

DisplayClock::~DisplayClock()
{
    stopTimer();
}

void DisplayClock::add (Listener& l)
{
    listeners.add (&l);

    if (! isTimerRunning())
    {
        nextTickMs = 0.0;
        startTimerHz (ticksPerSecond);
    }
}

void DisplayClock::remove (Listener& l)
{
    listeners.remove (&l);

    if (listeners.isEmpty())
        stopTimer();
}

void DisplayClock::frame()
{
    // Every paced listener's window calls in each frame; the first one past the due time ticks all.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    lastFrameMs = now;

    if (listeners.isEmpty())
        return;

    if (! isPacedByFrames())
        startTimer (watchIntervalMs);

    if (now + earlyMs >= nextTickMs)
        tick (now);
}

void DisplayClock::tick (double nowMs)
{
    // Ticks keep to the 30 Hz grid; after a pause the grid starts again from now.
    nextTickMs = nowMs - nextTickMs > tickMs ? nowMs + tickMs : nextTickMs + tickMs;

    // A tick may detach another listener: the list allows removal while it calls.
    const auto seconds = nowMs / 1000.0;
    listeners.call ([seconds] (Listener& l) { l.displayTick (seconds); });
}

void DisplayClock::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (now - lastFrameMs < framesGoneMs)
        return;

    if (isPacedByFrames())
        startTimerHz (ticksPerSecond);

    tick (now);
}
} // namespace qm
