/*
 * Words a failed save, and asks whether to go on without it. Both functions put the error through
 * the same test, so the notice and the question blame the disk for the same causes; the question
 * looks at the song's folder first.
 */
#include "studio/FailedSaveQuestion.h"

#include "song/SongFolder.h"

namespace qm::failedSave
{
namespace
{
    bool namesTheDisk (const eng::FileError& error)
    {
        using Cause = eng::FileError::Cause;
        return error.getCause() == Cause::none || error.getCause() == Cause::diskFull;
    }
}

juce::String sentence (const eng::FileError& error, const juce::String& what)
{
    return namesTheDisk (error) ? "Couldn't save " + what + ". Check there is free disk space."
                                : error.couldnt ("save " + what);
}

void ask (const juce::File& songFolder, const eng::FileError& cause, const juce::String& discardButtonText,
          juce::Component& associated, std::function<void()> onDiscard)
{
    // A missing folder comes before the error's own cause, since freeing disk space would not help
    // while there is nowhere to write.
    const auto why = ! songFolder.isDirectory() ? juce::String ("Its folder was moved or deleted, so there is nowhere to save it.")
                   : namesTheDisk (cause)       ? juce::String ("Check there is free disk space, then try again.")
                                                : cause.describe();

    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withTitle ("Couldn't save \"" + songFolder::displayName (songFolder) + "\"")
                       .withMessage (why + " Without saving, the changes since the last save are lost.")
                       .withButton (discardButtonText)
                       .withButton ("Cancel")
                       .withAssociatedComponent (&associated);

    juce::AlertWindow::showAsync (options, [onDiscard = std::move (onDiscard)] (int result)
    {
        // The discard button was added first and answers with 1; any other result leaves onDiscard
        // uncalled.
        if (result == 1)
            onDiscard();
    });
}
} // namespace qm::failedSave
