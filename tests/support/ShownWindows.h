#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/TestSupport.h"

#include <X11/Xlib.h>
#include <map>
#include <vector>

namespace qm::test
{
/** Watches the top-level windows of the X server from a connection of its own: each window shown,
    with the size it had when it showed, and whether it has gone since. A window made whole and
    shown once shows once, at its final size; one changed on the desktop shows as several. */
class ShownWindows
{
public:
    struct Shown
    {
        ::Window window = 0;
        juce::Rectangle<int> size;
        bool gone = false;
    };

    ShownWindows() : display (XOpenDisplay (nullptr))
    {
        if (display != nullptr)
        {
            XSelectInput (display, DefaultRootWindow (display), SubstructureNotifyMask);
            XSync (display, False);
        }
    }

    ~ShownWindows()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    /** The windows shown since the watch began, in the order they showed. */
    std::vector<Shown> shown()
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

    /** The windows shown, once one has shown and a little longer has passed for any that would follow it. */
    std::vector<Shown> settled()
    {
        pumpUntil ([this] { return ! shown().empty(); }, 5000);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        return shown();
    }

private:
    Display* display = nullptr;
    std::map<::Window, juce::Rectangle<int>> sizes;
    std::vector<Shown> windows;

    JUCE_DECLARE_NON_COPYABLE (ShownWindows)
};
} // namespace qm::test
