#pragma once

#include <juce_core/juce_core.h>

#include <X11/Xlib.h>

#include <atomic>
#include <thread>

namespace qm::test
{
/** Holds text on the X server's clipboard for another program to paste, as a text editor that
    copied it would: it owns the CLIPBOARD selection from an unmapped window on a display
    connection of its own, and a thread of its own answers every request for the text (as
    UTF8_STRING or STRING) until this object goes. A program waits only briefly for an answer,
    so the answers can't wait for a test's message loop. */
class ClipboardOwner
{
public:
    explicit ClipboardOwner (const juce::String& text);
    /** Offers the bytes as UTF8_STRING as they are, well-formed or not, as a careless program would. */
    explicit ClipboardOwner (const juce::MemoryBlock& bytes);
    ~ClipboardOwner();

    /** Whether the clipboard was taken. */
    bool ownsClipboard() const noexcept     { return owned; }

private:
    Display* display = nullptr;
    Window window = 0;
    juce::MemoryBlock utf8;
    bool owned = false;
    std::atomic<bool> stopping { false };
    std::thread answering;

    void answer (const XSelectionRequestEvent&);

    JUCE_DECLARE_NON_COPYABLE (ClipboardOwner)
};
} // namespace qm::test
