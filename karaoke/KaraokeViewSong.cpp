#include "karaoke/KaraokeView.h"

#include "engine/model/AudioTrack.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "karaoke/KaraokeLyricsView.h"
#include "prep/KnownFolders.h"
#include "prep/LyricsListening.h"
#include "prep/LyricsSearch.h"
#include "song/KaraokeTakes.h"
#include "song/Session.h"
#include "song/SongFolder.h"

namespace qm
{
juce::File karaokeFolder()
{
    return knownFolders::music().getChildFile ("Quillmere").getChildFile ("Karaoke");
}

juce::String karaokeSongName (const juce::String& title, const juce::File& songFile)
{
    auto name = lyrics::cleanTitle (title);

    if (name.isEmpty())
        name = songFile.getFileNameWithoutExtension();

    return songFolder::safeName (name).substring (0, 80);
}

bool listeningReady()
{
    return lyrics::listeningAvailable() && lyrics::listeningModelFile().existsAsFile();
}

void KaraokeView::openSong (const juce::File& file)
{
    if (workJob != nullptr || (session != nullptr && session->isRecording()))
        return;

    if (! file.isDirectory())
        return;     // audio files are prepared with the home page

    ProjectFolder opened;
    const auto result = songFolder::open (file, opened);

    // A folder that is no song folder is left alone: it is never taken for an audio file.
    if (result.failed())
    {
        showNotice (result.getErrorMessage());
        return;
    }

    if (context.isOpenInStudio && context.isOpenInStudio (opened.folder))
    {
        showNotice (songFolder::displayName (opened.folder) + " is open in Studio. Close it there first.");
        return;
    }

    juce::File backing, vocals;
    const auto audio = opened.folder.getChildFile (songFolder::audioFolderName);

    if (const auto found = audio.findChildFiles (juce::File::findFiles, false, "* (backing).wav"); ! found.isEmpty())
        backing = found.getFirst();

    if (const auto found = audio.findChildFiles (juce::File::findFiles, false, "* (vocals).wav"); ! found.isEmpty())
        vocals = found.getFirst();

    lyricsQuery = lyrics::cleanTitle (songFolder::displayName (opened.folder));
    openPrepared (opened, backing, vocals, false);
}

void KaraokeView::openPrepared (const ProjectFolder& songFolderToOpen, const juce::File& backing, const juce::File& vocals, bool fresh)
{
    if (! goHome())
        return;     // the open song could not be saved: it stays, and says so

    lyricsJob.reset();
    folder = songFolderToOpen;
    songName = songFolder::displayName (folder.folder);
    backingFile = backing;
    vocalsFile = vocals;
    session = openSession (context.engine, folder);
    ++songToken;

    const auto backHome = [this] (const juce::String& message)
    {
        page = 0;
        showNotice (message);
        resized();
        repaint();
    };

    if (session == nullptr)
        return backHome ("Couldn't open " + songName + ".");

    jassert (! fresh);  // a freshly separated song is set up when songs are prepared here
    juce::ignoreUnused (fresh);

    for (int i = 0; i < session->trackCount(); ++i)
    {
        const auto name = session->track (i)->getName();

        if (name.startsWith ("Original vocal"))
            originalTrack = i;
        else if (name.startsWith ("Backing - "))
            backingTrack = i;
    }

    if (const auto takeList = takes::list (*session); ! takeList.empty())
        voiceTrack = takes::add (*session, takeList.back().track);
    else if (originalTrack >= 0)
        voiceTrack = takes::add (*session, -1);

    if (voiceTrack < 0)
    {
        // Not a karaoke song: closed as it was found, nothing saved over it.
        if (context.forgetSong)
            context.forgetSong (*session);

        session.reset();
        ++songToken;
        voiceTrack = originalTrack = backingTrack = -1;
        return backHome ("This isn't a karaoke song.");
    }

    session->onClaimAudio = [this]
    {
        if (context.claimAudio == nullptr || context.claimAudio (*session))
            return true;

        showNotice ("Another song is recording. Stop it there first.");
        return false;
    };

    if (context.requestAudio)
        context.requestAudio (*session);

    session->setHearYourself (context.settings.getBoolValue ("hearYourself", false) && ! session->outputIsBuiltInSpeaker());

    session->onRecordingFinished = [this]
    {
        const auto takeList = takes::list (*session);
        const auto name = takeList.empty() ? juce::String() : takeList.back().name;
        newTakeTrack();
        showNotice (name + " kept. Sing again for another take; Sound like the record is in its menu.");
    };
    session->onWarning = [this] (const juce::String& text) { showNotice (text); };
    session->onRecordingStopped = [this] (const juce::String& text) { showNotice (text); };

    const auto* original = session->track (originalTrack);
    originalSlider.setValue (original != nullptr && ! original->isMuted() ? 30.0 : 0.0, juce::dontSendNotification);

    if (const auto* backingAudio = session->track (backingTrack))
        if (const auto* volume = backingAudio->getVolumePlugin())
            musicSlider.setValue (volume->getVolumeDb(), juce::dontSendNotification);

    positionSlider.setRange (0.0, juce::jmax (1.0, session->length()), 0.0);
    refreshInputChannels();
    page = 2;
    notice = {};

    if (const auto lrc = folder.folder.getChildFile (songFolder::lyricsFileName); lrc.existsAsFile())
        showLyrics (lyrics::parseLrc (lrc.loadFileAsString()), {});

    refreshDevices();
    resized();
    repaint();
    grabKeyboardFocus();
}

void KaraokeView::showLyrics (std::vector<LyricLine> lines, const juce::String& message)
{
    lyrics = std::move (lines);
    lyricsCaption = lyrics.empty() ? juce::String() : message;

    if (! lyrics.empty())
        lyricsView->emptyText = {};
    else
        lyricsView->emptyText = message.isNotEmpty() ? message + "\nFind them by another name, or paste them." : juce::String ("No lyrics yet.");

    if (message.isNotEmpty())
        showNotice (message);

    // Replaced lines always show anew, even when their count and ends match the old ones.
    shownLyricsKey = {};
    resized();
}
} // namespace qm
