#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
/** Keeps a window's title on the X server exactly as its name is stored. JUCE hands the title to
    Xlib's text conversion for the current locale, which drops every character the locale's
    character sets lack (a combining accent, a zero-width joiner, most scripts): the window manager
    would show "Cafe" for a name written with a combining accent. Whenever the window's name
    changes or it comes onto the desktop, this writes the name's UTF-8 bytes as they are to WM_NAME,
    _NET_WM_NAME and the icon names, typed UTF8_STRING.

    Message thread only; lives no longer than the window it watches. */
class ExactWindowTitle : private juce::ComponentListener
{
public:
    explicit ExactWindowTitle (juce::Component& window);
    ~ExactWindowTitle() override;

private:
    juce::Component& window;

    void componentNameChanged (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentVisibilityChanged (juce::Component&) override;
    void write();

    JUCE_DECLARE_NON_COPYABLE (ExactWindowTitle)
};
} // namespace qm
