#pragma once

#include "look/DisplayClock.h"

namespace qm
{
/** Hands on the keyboard and mouse events that wait, already read, in the X library's queue.

    JUCE dispatches X events when the X connection's socket has something to read. Every request
    that waits for an answer (the completion check after each paint, a look at the pointer) makes
    the X library read whatever else has arrived too, so an event that comes while the message
    thread paints is read that way; it then waits in the queue, with the socket empty, until more
    comes from the server. On a busy machine, where the program paints most of the time, a press of
    R waited for tens of seconds and then came together with the next press, so the take ended and
    the next began at once. The watch looks 30 times a second and has JUCE dispatch what waits, as
    it does when the socket can be read. It looks on the display clock, in step with the windows'
    frames while a studio window shows, so that it wakes nothing of its own then.

    Message thread only, from construction to destruction. */
class InputQueueWatch : private DisplayClock::Listener
{
public:
    InputQueueWatch() = default;

    /** Dispatches the events that wait in the queue; true when there were some. */
    bool check();

private:
    void displayTick (double) override;

    DisplayClock::Ticking ticking { *this };

    JUCE_DECLARE_NON_COPYABLE (InputQueueWatch)
};
} // namespace qm
