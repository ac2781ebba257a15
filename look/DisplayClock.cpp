#include "look/MeterClock.h"

namespace qm
{
MeterClock::Ticking::Ticking (Listener& l) : listener (l)
{
    clock->add (listener);
}

MeterClock::Ticking::~Ticking()
{
    clock->remove (listener);
}

MeterClock::~MeterClock()
{
    stopTimer();
}

void MeterClock::add (Listener& l)
{
    listeners.add (&l);

    if (! isTimerRunning())
        startTimerHz (30);
}

void MeterClock::remove (Listener& l)
{
    listeners.remove (&l);

    if (listeners.isEmpty())
        stopTimer();
}

void MeterClock::timerCallback()
{
    // A meter's tick may detach another meter: the list allows removal while it calls.
    const auto now = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    listeners.call ([now] (Listener& l) { l.meterTick (now); });
}
} // namespace qm
