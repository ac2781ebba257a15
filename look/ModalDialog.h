#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
/** A dialog window of the program's: the system's title bar, the content at its own size, centred,
    and modal; it deletes itself once dismissed.

    JUCE's own dialogs are put on the desktop first and then given the system's title bar and their
    resizability, and on Linux each of those changes makes a new window and shows it at once: a
    dialog showed at a wrong size, went and came back as another window that then shrank and moved,
    so a click that came early landed beside what it was aimed at. This one takes its final form off
    the desktop and is shown once.

    Message thread only. */
class ModalDialog final : public juce::DialogWindow
{
public:
    /** Shows the content in a new modal dialog and returns it (owned by JUCE's modal manager). */
    static ModalDialog* launch (const juce::String& title, juce::Colour background, std::unique_ptr<juce::Component> content,
                                bool escapeCloses, bool resizable = false);

    void closeButtonPressed() override;

private:
    ModalDialog (const juce::String& title, juce::Colour background, std::unique_ptr<juce::Component> content,
                 bool escapeCloses, bool resizable);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalDialog)
};
} // namespace qm
