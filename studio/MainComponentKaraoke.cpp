/*
 * Takes the user from picking a song file to singing over it. A file chooser leads to a separation
 * dialog, whose result comes back through a callback that adds the stems to the session as tracks.
 * The chooser and the dialog both answer later, so the window and the song are checked again
 * before the answer is used. The stem files are deleted if the song has changed by then or the
 * tracks can't be made.
 */
#include "studio/MainComponent.h"

#include "drums/panels/DrumTrackFunctions.h"
#include "look/Palette.h"
#include "prep/KnownFolders.h"
#include "prep/VocalSeparator.h"
#include "song/Session.h"
#include "song/SongFolder.h"
#include "studio/KaraokeDialog.h"
#include "studio/StudioContext.h"

namespace qm
{
void MainComponent::startKaraoke()
{
    if (session == nullptr || session->isRecording())
        return;

    // The stems would make the folder again.
    if (session->isFolderGone())
    {
        banner.show (folderGoneText);
        return;
    }

    // Checked before the chooser opens, so nobody picks a song that can't be separated. The
    // button's action holds the context and not this window, and openSetup may be empty.
    if (! VocalSeparator::isModelInstalled())
    {
        banner.show (VocalSeparator::modelMissingText, "Open Setup", [&context = app] { if (context.openSetup) context.openSetup(); });
        return;
    }

    chooser = std::make_unique<juce::FileChooser> ("Choose a song to sing over", knownFolders::music(),
                                                   "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.m4a;*.aac;*.caf;*.ogg", true, false);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = SafePointer<MainComponent> (this)] (const juce::FileChooser& fc)
    {
        if (safe != nullptr)
            safe->karaokeFromChosen (fc.getResult());
    });
}

void MainComponent::karaokeFromChosen (const juce::File& songFile)
{
    // A cancelled chooser gives an empty file, which stops here. The song may also have been
    // closed while the chooser was open.
    if (! songFile.existsAsFile() || session == nullptr)
        return;

    if (session->isFolderGone())
    {
        banner.show (folderGoneText);
        return;
    }

    session->stop();

    const auto [backing, vocals] = KaraokeDialog::stemFilesFor (session->folder.folder.getChildFile (songFolder::audioFolderName),
                                                                songFile.getFileNameWithoutExtension());
    auto dialog = std::make_unique<KaraokeDialog> (songFile, backing, vocals, app.workerStarter());

    // The address alone could be a later song's; the folder tells them apart.
    dialog->onFinished = [safe = SafePointer<MainComponent> (this), shown = session.get(), folder = session->folder.folder,
                          songFile, backing = backing, vocals = vocals] (const SeparationResult& result)
    {
        // A closed song already fails the second test, as shown is never null, so the third can
        // follow the session pointer.
        if (safe == nullptr || safe->session.get() != shown || safe->session->folder.folder != folder)
        {
            // Left in "Audio", unused stems would come back as recovered takes.
            backing.deleteFile();
            vocals.deleteFile();
            return;
        }

        safe->addKaraokeTracks (result, songFile, backing, vocals);
    };

    launchDialog ("Karaoke", std::move (dialog), false);
}

void MainComponent::addKaraokeTracks (const SeparationResult& result, const juce::File& songFile,
                                      const juce::File& backing, const juce::File& vocals)
{
    if (! result.ok)
    {
        // Matched by its exact text: this one result ends without a banner, so the wording must
        // stay the same on both sides.
        if (result.error != "Stopped.")
            banner.show ("Karaoke: " + result.error);

        return;
    }

    // Negative means failure; otherwise this is the last of three neighbouring tracks. An index of
    // 4 colours tracks 2, 3 and 4 below.
    const auto index = session->setUpKaraoke (backing, vocals, songFile.getFileNameWithoutExtension());

    if (index < 0)
    {
        backing.deleteFile();
        vocals.deleteFile();
        const auto cause = session->lastFileError();
        banner.show ("Karaoke: the separated tracks couldn't be added." + (cause.failed() ? " " + cause.describe() : juce::String()));
        return;
    }

    // Joins the "Karaoke" step that made the tracks.
    const std::pair<int, juce::Colour> colours[] { { index - 2, trackColour (0) }, { index - 1, palette::faint }, { index, trackColour (1) } };

    for (const auto& [track, colour] : colours)
        if (auto* t = session->track (track))
            t->setColour (colour);

    selection.selectTrack (index);
    session->setPosition (0.0);

    // Arming is tested first, because the headphone advice is of use only once the track can
    // record.
    const auto ending = ! session->isArmed (index) ? "Pick an input for Your vocal, then press R to sing."
                        : session->hearYourself   ? "Press R to sing; you'll hear yourself in your headphones."
                                                  : "Press R to sing. Plug in headphones and turn on Hear yourself to hear your voice.";
    banner.show (juce::String ("Karaoke ready: the click is off and the original vocal is muted (unmute it for a guide). ") + ending);
}
} // namespace qm
