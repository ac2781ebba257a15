// JUCE's X11 declarations (its display) come with its GUI header only when asked for before anything
// includes it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/ShownWindows.h"

namespace qm::test
{
ShownWindows::ShownWindows() : display (XOpenDisplay (nullptr))
{
    if (display != nullptr)
    {
        XSelectInput (display, DefaultRootWindow (display), SubstructureNotifyMask);
        XSync (display, False);
    }
}

ShownWindows::~ShownWindows()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

std::vector<ShownWindows::Shown> ShownWindows::shown()
{
    while (display != nullptr && XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);

        if (event.type == CreateNotify)
            sizes[event.xcreatewindow.window] = { event.xcreatewindow.width, event.xcreatewindow.height };
        else if (event.type == ConfigureNotify)
            sizes[event.xconfigure.window] = { event.xconfigure.width, event.xconfigure.height };
        else if (event.type == MapNotify)
            windows.push_back ({ event.xmap.window, sizes[event.xmap.window], false });
        else if (event.type == DestroyNotify)
            for (auto& w : windows)
                if (w.window == event.xdestroywindow.window)
                    w.gone = true;
    }

    return windows;
}

std::vector<ShownWindows::Shown> ShownWindows::settled()
{
    // JUCE's requests reach the server first, then this connection's round trip brings every event
    // they caused.
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
        XSync (windowSystem->getDisplay(), False);

    if (display != nullptr)
        XSync (display, False);

    return shown();
}
} // namespace qm::test
