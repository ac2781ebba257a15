#include "look/DisplayClock.h"

namespace qm
{
DisplayClock::Ticking::Ticking (Listener& l) : listener (l)
{
    clock->add (listener);
}

DisplayClock::Ticking::~Ticking()
{
    clock->remove (listener);
}

DisplayClock::~DisplayClock()
{
    stopTimer();
}

void DisplayClock::add (Listener& l)
{
    listeners.add (&l);

    if (! isTimerRunning())
        startTimerHz (30);
}

void DisplayClock::remove (Listener& l)
{
    listeners.remove (&l);

    if (listeners.isEmpty())
        stopTimer();
}

void DisplayClock::timerCallback()
{
    // A tick may detach another listener: the list allows removal while it calls.
    const auto now = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    listeners.call ([now] (Listener& l) { l.displayTick (now); });
}
} // namespace qm
