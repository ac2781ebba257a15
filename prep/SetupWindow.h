#pragma once

#include "prep/SetupPanel.h"

namespace qm
{

/** The window around the Setup view. Closing it, or "Done", only posts onClose: the owner deletes
    the window. Installs still running go on without it, on
    the threads their starter gave them. */
class SetupWindow : public juce::DocumentWindow
{
public:
    /** The program's Setup view, installing on threads from start. */
    SetupWindow (const setup::StartWorker& start, SetupPanel::InputCheck hasInput);
    explicit SetupWindow (std::unique_ptr<SetupPanel> panel);

    void closeButtonPressed() override;

    SetupPanel& getPanel() noexcept     { return *dynamic_cast<SetupPanel*> (getContentComponent()); }

    std::function<void()> onClose;
};

} // namespace qm
