#pragma once

#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>

namespace qm::test
{
/** Drops files into another program's window the way a file manager does, over the X server's
    drag-and-drop protocol (XDND): enter with "text/uri-list", a position over the point, the drop,
    and the list handed over whenever the target asks for it. It drags from an unmapped window of
    its own on a display connection of its own. */
class XdndSource
{
public:
    XdndSource();
    ~XdndSource();

    /** Drops the files at the point, in the target window's coordinates; true once the target has
        accepted the position and then finished the drop. */
    bool dropFiles (Window target, juce::Point<int> where, const juce::StringArray& files, int timeoutMs);

private:
    Display* display = nullptr;
    Window source = 0;
    juce::MemoryBlock uriList;

    Atom atom (const char* name) const;
    void sendToTarget (Window target, Atom type, long l1, long l2, long l3, long l4);
    /** Handles events until one is a client message of that type; false when the time runs out. */
    bool waitFor (Atom messageType, juce::uint32 deadline, XClientMessageEvent& received);
    void answerSelectionRequest (const XSelectionRequestEvent&);

    JUCE_DECLARE_NON_COPYABLE (XdndSource)
};
} // namespace qm::test
