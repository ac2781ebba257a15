#include "prep/SetupWindow.h"

#include "look/Palette.h"

namespace qm
{

SetupWindow::SetupWindow (const setup::StartWorker& start, SetupPanel::InputCheck hasInput)
    : SetupWindow (std::make_unique<SetupPanel> (start, std::move (hasInput))) {}

SetupWindow::SetupWindow (std::unique_ptr<SetupPanel> panel)
    : juce::DocumentWindow ("Quillmere Setup", palette::base, juce::DocumentWindow::closeButton, false)
{
    setUsingNativeTitleBar (true);
    panel->onDone = [this] { closeButtonPressed(); };
    setContentOwned (panel.release(), true);
    centreWithSize (getWidth(), getHeight());
    // Only now: on the desktop, the change of title bar above would have made and shown a new window.
    addToDesktop();
    setVisible (true);
    toFront (true);
}

void SetupWindow::closeButtonPressed()
{
    if (onClose)
        juce::MessageManager::callAsync (onClose);
}

} // namespace qm
