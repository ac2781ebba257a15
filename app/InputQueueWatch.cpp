// JUCE's X11 declarations (its display, the library's functions) come with its GUI header only when
// asked for before anything includes it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
// The run loop's door for hosts that dispatch one descriptor's events themselves.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "app/InputQueueWatch.h"

namespace qm
{
bool InputQueueWatch::check()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return false;

    auto& x = *juce::X11Symbols::getInstance();
    int connection = -1;

    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;

        // Counts what the library holds without reading the socket.
        if (x.xEventsQueued (display, QueuedAlready) == 0)
            return false;

        connection = x.xConnectionNumber (display);
    }

    // What JUCE does when the socket has something to read: every queued event is handed on.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
    return true;
}

void InputQueueWatch::displayTick (double)
{
    check();
}
} // namespace qm
