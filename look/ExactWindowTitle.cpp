// JUCE's X11 declarations (its display, the library's functions) come with its GUI header only when
// asked for before anything includes it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "look/ExactWindowTitle.h"

namespace qm
{
ExactWindowTitle::ExactWindowTitle (juce::Component& w) : window (w)
{
    window.addComponentListener (this);
    // A window already on the desktop gets its title now, without waiting for a change.
    write();
}

ExactWindowTitle::~ExactWindowTitle()
{
    window.removeComponentListener (this);
}

void ExactWindowTitle::componentNameChanged (juce::Component&)              { write(); }
// Joining the desktop gives the window a new native peer, whose properties have to be written
// afresh.
void ExactWindowTitle::componentParentHierarchyChanged (juce::Component&)   { write(); }
void ExactWindowTitle::componentVisibilityChanged (juce::Component&)        { write(); }

void ExactWindowTitle::write()
{
    auto* peer = window.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    // Without a peer or display there is nothing to write to; the name is read anew at each later
    // callback, so nothing needs remembering.
    if (peer == nullptr || display == nullptr)
        return;

    const auto handle = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    const auto title = window.getName().toStdString();
    auto& x = *juce::X11Symbols::getInstance();
    // Held until the function returns, so the property writes and the flush run as one unit on the
    // display shared with JUCE.
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto utf8 = x.xInternAtom (display, "UTF8_STRING", False);

    // Format 8 makes the length a byte count: "e" plus a combining accent is 3 bytes, not 2
    // characters.
    for (const auto* property : { "WM_NAME", "_NET_WM_NAME", "WM_ICON_NAME", "_NET_WM_ICON_NAME" })
        x.xChangeProperty (display, handle, x.xInternAtom (display, property, False), utf8, 8, PropModeReplace,
                           reinterpret_cast<const unsigned char*> (title.data()), (int) title.size());

    // Xlib buffers requests; flushing sends the title now.
    x.xFlush (display);
}
} // namespace qm
