#pragma once

#include <juce_events/juce_events.h>

namespace qm
{
/** The one 30 Hz timer that ticks every attached level meter of the program. A window holds a
    hundred meters; one timer for all wakes the message thread 30 times a second, where a timer
    each woke it for every meter apart. It runs only while some meter is attached. Message thread
    only; shared through juce::SharedResourcePointer. */
class MeterClock : private juce::Timer
{
public:
    struct Listener
    {
        virtual ~Listener() = default;

        /** One tick; the time in seconds is the same for every meter of the tick. */
        virtual void meterTick (double nowSeconds) = 0;
    };

    /** Ticks a listener from construction to destruction. */
    class Ticking
    {
    public:
        explicit Ticking (Listener&);
        ~Ticking();

    private:
        juce::SharedResourcePointer<MeterClock> clock;
        Listener& listener;

        JUCE_DECLARE_NON_COPYABLE (Ticking)
    };

    MeterClock() = default;
    ~MeterClock() override;

    int getNumListeners() const noexcept    { return listeners.size(); }
    bool isTicking() const noexcept         { return isTimerRunning(); }

private:
    void add (Listener&);
    void remove (Listener&);
    void timerCallback() override;

    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (MeterClock)
};
} // namespace qm
