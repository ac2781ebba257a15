#include "studio/FailedSaveQuestion.h"

#include "song/SongFolder.h"

namespace qm::failedSave
{
void ask (const juce::File& songFolder, const juce::String& discardButtonText, juce::Component& associated,
          std::function<void()> onDiscard)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withTitle ("Couldn't save \"" + songFolder::displayName (songFolder) + "\"")
                       .withMessage (songFolder.isDirectory()
                                         ? "Check there is free disk space, then try again. Without saving, the changes since the last save are lost."
                                         : "Its folder was moved or deleted, so there is nowhere to save it. Without saving, the changes since the last save are lost.")
                       .withButton (discardButtonText)
                       .withButton ("Cancel")
                       .withAssociatedComponent (&associated);

    juce::AlertWindow::showAsync (options, [onDiscard = std::move (onDiscard)] (int result)
    {
        if (result == 1)
            onDiscard();
    });
}
} // namespace qm::failedSave
