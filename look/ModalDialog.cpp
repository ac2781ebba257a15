/*
 * Builds a dialog completely off the desktop, then shows it modally; hiding it ends the modal
 * state, which deletes it.
 */
#include "look/ModalDialog.h"

namespace qm
{
ModalDialog* ModalDialog::launch (const juce::String& title, juce::Colour background, std::unique_ptr<juce::Component> content,
                                  bool escapeCloses, bool resizable)
{
    auto* dialog = new ModalDialog (title, background, std::move (content), escapeCloses, resizable);
    dialog->addToDesktop();
    // The last argument has the modal manager delete the dialog on dismissal, so callers must not
    // delete the returned pointer or use it after that.
    dialog->enterModalState (true, nullptr, true);
    return dialog;
}

ModalDialog::ModalDialog (const juce::String& title, juce::Colour background, std::unique_ptr<juce::Component> content,
                          bool escapeCloses, bool resizable)
    : juce::DialogWindow (title, background, escapeCloses, false)
{
    setUsingNativeTitleBar (true);
    setResizable (resizable, false);
    setContentOwned (content.release(), true);
    // Must follow setContentOwned, which has just sized the window to its content.
    centreWithSize (getWidth(), getHeight());
}

void ModalDialog::closeButtonPressed()
{
    // As JUCE's own dialogs do: hidden, it leaves the modal state and is deleted.
    setVisible (false);
}
} // namespace qm
