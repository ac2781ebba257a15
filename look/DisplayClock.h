#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace qm
{
/** The one 30 Hz clock of the studio's windows: every attached level meter, the transport bars and
    the arrange views tick on it together. A window holds a hundred meters; a timer each woke JUCE's
    timer thread and the message thread for every one of them apart, where one clock wakes them 30
    times a second for all.

    A listener that names its component is paced by the frames of the window it is shown in (JUCE's
    vblank callbacks, which run whether or not anything else does), so while one of them is on screen
    the clock wakes nothing of its own: its timer only looks twice a second whether the frames still
    come. Without frames it ticks from its timer. It runs only while something ticks on it. Message
    thread only; shared through juce::SharedResourcePointer. */
class DisplayClock : private juce::Timer
{
public:
    struct Listener
    {
        virtual ~Listener() = default;

        /** One tick; the time in seconds is the same for everything of the tick. */
        virtual void displayTick (double nowSeconds) = 0;
    };

    /** Lets the frames of a component's window pace the clock while it is on screen, from
        construction to destruction: for a window that has nothing of its own ticking, so that what
        ticks without a window (the input watch) follows its frames rather than the clock's timer. */
    class Pacer
    {
    public:
        explicit Pacer (juce::Component& pacer);

    private:
        juce::SharedResourcePointer<DisplayClock> clock;
        juce::VBlankAttachment frames;

        JUCE_DECLARE_NON_COPYABLE (Pacer)
    };

    /** Ticks a listener from construction to destruction; with a component, the frames of its window
        pace the clock while it is on screen. */
    class Ticking
    {
    public:
        explicit Ticking (Listener&);
        Ticking (Listener&, juce::Component& pacer);
        ~Ticking();

    private:
        juce::SharedResourcePointer<DisplayClock> clock;
        Listener& listener;
        std::optional<Pacer> frames;

        JUCE_DECLARE_NON_COPYABLE (Ticking)
    };

    /** Calls a function a given number of times a second (at most 30) from construction to
        destruction, on the clock's ticks as paced by the component's window. */
    class Periodic : private Listener
    {
    public:
        Periodic (juce::Component& pacer, int timesPerSecond, std::function<void()> call);

    private:
        void displayTick (double nowSeconds) override;

        std::function<void()> call;
        const double periodSeconds;
        double dueSeconds = 0.0;
        Ticking ticking;

        JUCE_DECLARE_NON_COPYABLE (Periodic)
    };

    DisplayClock() = default;
    ~DisplayClock() override;

    static constexpr int ticksPerSecond = 30;

    int getNumListeners() const noexcept    { return listeners.size(); }
    bool isTicking() const noexcept         { return isTimerRunning(); }

    /** True while window frames pace the ticks and the timer only watches for them to stop. */
    bool isPacedByFrames() const noexcept   { return getTimerInterval() == watchIntervalMs; }

private:
    static constexpr int watchIntervalMs = 500;

    void add (Listener&);
    void remove (Listener&);
    void frame();
    void tick (double nowMs);
    void timerCallback() override;

    juce::ListenerList<Listener> listeners;
    double nextTickMs = 0.0, lastFrameMs = -1.0e9;

    JUCE_DECLARE_NON_COPYABLE (DisplayClock)
};
} // namespace qm
