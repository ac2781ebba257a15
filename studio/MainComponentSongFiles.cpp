#include "studio/MainComponent.h"

#include "engine/model/EditFileOperations.h"
#include "prep/KnownFolders.h"
#include "song/Session.h"
#include "song/SongFolder.h"
#include "studio/FailedSaveQuestion.h"
#include "studio/StudioContext.h"

namespace qm
{
juce::File MainComponent::songsFolder()
{
    return knownFolders::music().getChildFile ("Quillmere");
}

void MainComponent::openSongDialog()
{
    chooser = std::make_unique<juce::FileChooser> ("Open a song", songsFolder(),
                                                   "*" + juce::String (songFolder::extension) + ";" + songFolder::editFileName,
                                                   true, false);
    // The chooser belongs to this window and goes with it, so its answer may hold the window itself.
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::canSelectDirectories,
                          [this] (const juce::FileChooser& fc) { openChosenSong (fc.getResult()); });
}

void MainComponent::openChosenSong (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    if (session != nullptr && session->isRecording())
    {
        banner.show ("Stop recording before opening another song.");
        return;
    }

    ProjectFolder folder;

    if (songFolder::open (chosen, folder).failed())
    {
        banner.show ("That isn't a Quillmere song (its name should end in .quillmere).");
        return;
    }

    if (app.openSong)
        app.openSong (folder, *this);
    else if (session == nullptr || session->folder.folder != folder.folder)
        loadSong (folder);
}

void MainComponent::saveSongAs()
{
    if (session == nullptr)
        return;

    if (session->isRecording())
    {
        banner.show ("Stop recording before saving the song under another name.");
        return;
    }

    // Going on would move an untitled song whose edits the unload cannot save either, or copy a
    // stale song: the edits would be lost. A song whose folder went cannot be saved there, and
    // Save As is the way to keep it.
    if (! session->isFolderGone() && ! session->save())
    {
        showFailure (saveFailureText());
        return;
    }

    const auto folder = session->folder.folder;
    const bool untitled = songFolder::isUntitled (folder);
    const auto parent = folder.getParentDirectory().isDirectory() ? folder.getParentDirectory() : songsFolder();
    const auto start = untitled ? songsFolder() : parent.getChildFile (songFolder::displayName (folder));

    chooser = std::make_unique<juce::FileChooser> (untitled ? "Name your song" : "Save the song as", start,
                                                   "*" + juce::String (songFolder::extension), true, false);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode,
                          [safe = SafePointer<MainComponent> (this), folder] (const juce::FileChooser& fc)
    {
        if (safe != nullptr)
            safe->saveAsChosen (fc.getResult(), folder);
    });
}

void MainComponent::saveAsChosen (const juce::File& chosen, juce::File songFolderWhenAsked)
{
    // A copy: the caller's may be the folder of the song this unloads.
    if (chosen == juce::File() || session == nullptr || session->folder.folder != songFolderWhenAsked)
        return;

    // Refused before the song is saved, unloaded or moved.
    if (const auto checked = songFolder::checkChosenName (chosen); checked.failed())
    {
        showFailure (checked.getErrorMessage());
        return;
    }

    if (session->isFolderGone())
    {
        saveIntoNewFolder (chosen);
        return;
    }

    if (chosen.withFileExtension ({}) == songFolderWhenAsked.withFileExtension ({}))
    {
        if (! session->save())
            showFailure (saveFailureText());

        return;
    }

    if (songFolder::isUntitled (songFolderWhenAsked))
    {
        relocateSong ([chosen] (const ProjectFolder& from, ProjectFolder& to)
        {
            return songFolder::moveTo (from.folder, chosen, to);
        });
        return;
    }

    ProjectFolder copy;

    if (const auto copied = songFolder::copyTo (songFolderWhenAsked, chosen, copy); copied.failed())
    {
        showFailure (copied.getErrorMessage());
        return;
    }

    loadSong (copy);
    banner.show ("Saved as \"" + songFolder::displayName (copy.folder) + "\". \""
                 + songFolder::displayName (songFolderWhenAsked) + "\" is still where it was.");
}

void MainComponent::saveIntoNewFolder (const juce::File& chosen)
{
    const auto target = songFolder::withExtension (chosen);
    ProjectFolder made;

    if (target.exists())
    {
        banner.show ("There is already a song called \"" + songFolder::displayName (target) + "\" there.");
        return;
    }

    if (const auto created = songFolder::create (target.getParentDirectory(), songFolder::displayName (target), made); created.failed())
    {
        showFailure (created.getErrorMessage());
        return;
    }

    // The clips keep their names: those whose files went stay missing, those elsewhere still play.
    if (eng::EditFileOperations file (*session->edit); ! file.writeToFile (made.folder.getChildFile (songFolder::editFileName), false))
    {
        made.folder.deleteRecursively();
        showFailure (failedSave::sentence (file.getError()));
        return;
    }

    discardChanges = true;   // they are in the new folder now
    loadSong (made);
    banner.show ("Saved as \"" + songFolder::displayName (made.folder) + "\".");
}

void MainComponent::renameSongDialog()
{
    if (session == nullptr)
        return;

    if (session->isRecording())
    {
        banner.show ("Stop recording before renaming the song.");
        return;
    }

    const auto folder = session->folder.folder;
    auto* alert = new juce::AlertWindow ("Rename song", "New name:", juce::MessageBoxIconType::NoIcon, this);
    alert->addTextEditor ("name", songFolder::isUntitled (folder) ? juce::String() : songFolder::displayName (folder));
    alert->addButton ("Rename", 1, juce::KeyPress (juce::KeyPress::returnKey));
    alert->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The modal callback runs before the alert is deleted, so the typed name is still there.
    alert->enterModalState (true, juce::ModalCallbackFunction::create (
        [safe = SafePointer<MainComponent> (this), shown = SafePointer<juce::AlertWindow> (alert)] (int result)
        {
            if (result != 1 || safe == nullptr || shown == nullptr || safe->session == nullptr)
                return;

            const auto typed = shown->getTextEditorContents ("name");

            if (typed.trim().isEmpty())
            {
                safe->banner.show ("Type a name for the song.");
                return;
            }

            safe->relocateSong ([typed] (const ProjectFolder& from, ProjectFolder& to)
            {
                return songFolder::renameTo (from.folder, typed, to);
            });
        }), true);
}

void MainComponent::relocateSong (const FolderOperation& operation)
{
    if (session == nullptr)
        return;

    // The unload would save too, but a failure there loses the edits once the folder has moved.
    if (! session->save())
    {
        showFailure (saveFailureText());
        return;
    }

    const auto from = session->folder;
    unloadSong();

    ProjectFolder to;
    const auto result = operation (from, to);
    loadSong (result.wasOk() ? to : from);

    if (result.failed())
        showFailure (result.getErrorMessage());
}
} // namespace qm
