#pragma once

#include <juce_events/juce_events.h>

namespace qm
{
/** The one 30 Hz timer of the studio's windows: every attached level meter, the transport bars and
    the arrange views tick on it together. A window holds a hundred meters; a timer each woke JUCE's
    timer thread and the message thread for every one of them apart, where one timer wakes them 30
    times a second for all. It runs only while something ticks on it. Message thread only; shared
    through juce::SharedResourcePointer. */
class DisplayClock : private juce::Timer
{
public:
    struct Listener
    {
        virtual ~Listener() = default;

        /** One tick; the time in seconds is the same for everything of the tick. */
        virtual void displayTick (double nowSeconds) = 0;
    };

    /** Ticks a listener from construction to destruction. */
    class Ticking
    {
    public:
        explicit Ticking (Listener&);
        ~Ticking();

    private:
        juce::SharedResourcePointer<DisplayClock> clock;
        Listener& listener;

        JUCE_DECLARE_NON_COPYABLE (Ticking)
    };

    DisplayClock() = default;
    ~DisplayClock() override;

    int getNumListeners() const noexcept    { return listeners.size(); }
    bool isTicking() const noexcept         { return isTimerRunning(); }

private:
    void add (Listener&);
    void remove (Listener&);
    void timerCallback() override;

    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (DisplayClock)
};
} // namespace qm
