#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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

    ShownWindows();
    ~ShownWindows();

    /** The windows shown since the watch began, in the order they showed. */
    std::vector<Shown> shown();

    /** The windows shown once the X server has handled everything this process's windows asked of it
        so far: a window that is made and shown within one call on the message thread has then shown,
        and any window it made and shown on the way too. */
    std::vector<Shown> settled();

private:
    Display* display = nullptr;
    std::map<::Window, juce::Rectangle<int>> sizes;
    std::vector<Shown> windows;

    JUCE_DECLARE_NON_COPYABLE (ShownWindows)
};
} // namespace qm::test
