/*
 * Opens songs for karaoke, from an audio file or from a song folder. A file is named from its
 * tags; if the library has that song its folder is opened, otherwise a new folder is made and a
 * job splits the audio into backing and vocals. Both routes end in openPrepared(), which opens the
 * session, finds its tracks, sets up a take and shows page 2. Page 0 is home and page 1 shows a
 * running job. A failure on the way removes a folder made for the attempt, and folders holding
 * anything else are kept.
 */
#include "karaoke/KaraokeView.h"

#include "engine/core/AudioFileManager.h"
#include "engine/core/FFmpegAudioFormat.h"
#include "engine/core/SafeFileWriter.h"
#include "engine/core/Utf8Text.h"
#include "engine/model/AudioTrack.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "karaoke/KaraokeLyricsView.h"
#include "prep/KnownFolders.h"
#include "prep/LyricsListening.h"
#include "prep/LyricsSearch.h"
#include "song/KaraokeTakes.h"
#include "song/Session.h"
#include "song/SongFolder.h"
#include "song/SongLibrary.h"

namespace qm
{
juce::File karaokeFolder()
{
    return knownFolders::music().getChildFile ("Quillmere").getChildFile ("Karaoke");
}

juce::String karaokeSongTitle (const juce::String& title, const juce::File& songFile)
{
    auto name = lyrics::cleanTitle (title);

    // A title that cleans down to nothing falls back to the file's name, so the folder name is
    // built from something.
    if (name.isEmpty())
        name = songFile.getFileNameWithoutExtension();

    return songFolder::safeName (name);
}

juce::String karaokeSongName (const juce::String& title, const juce::File& songFile)
{
    return songFolder::madeName (karaokeSongTitle (title, songFile));
}

bool listeningReady()
{
    // Both are needed: support in this build and the model file on disk.
    return lyrics::listeningAvailable() && lyrics::listeningModelFile().existsAsFile();
}

namespace
{
struct SongTags
{
    juce::String title, artist;
};

/** The title and artist a song file's reader reports. Only WAV's INFO chunk ("INAM", "IART") and
    Ogg's comments ("id3title", "id3artist") give them on JUCE 7; the other readers give none, and
    opening one can decode the whole song, so they are not asked. */
SongTags readTags (const juce::File& file)
{
    if (! file.hasFileExtension ("wav;ogg"))
        return {};

    juce::AudioFormatManager formats;
    eng::registerAudioFormats (formats);
    SongTags tags;

    if (const auto reader = eng::AudioFileManager::createReaderFor (formats, file))
    {
        const auto& values = reader->metadataValues;

        for (const auto& key : values.getAllKeys())
        {
            // Keys are compared without regard to case. If several match, the last one read wins.
            if (key.equalsIgnoreCase ("title") || key.equalsIgnoreCase ("TIT2") || key.equalsIgnoreCase ("INAM")
                 || key.equalsIgnoreCase ("id3title"))
                tags.title = values[key];
            else if (key.equalsIgnoreCase ("artist") || key.equalsIgnoreCase ("TPE1") || key.equalsIgnoreCase ("IART")
                      || key.equalsIgnoreCase ("id3artist"))
                tags.artist = values[key];
        }
    }

    return tags;
}

/** Whether the folder holds only what preparing the named song leaves when it is interrupted: its
    "Audio" folder with nothing but that song's stems or their partial files. */
bool isInterruptedPreparation (const juce::File& songDir, const juce::String& name)
{
    const auto audio = songDir.getChildFile (songFolder::audioFolderName);

    // Anything at the top level besides the "Audio" folder makes the answer no. A wholly empty
    // folder passes, as does an empty "Audio".
    for (const auto& entry : songDir.findChildFiles (juce::File::findFilesAndDirectories, false))
        if (entry != audio || ! entry.isDirectory())
            return false;

    for (const auto& entry : audio.findChildFiles (juce::File::findFilesAndDirectories, false))
    {
        const auto fileName = entry.getFileName();
        bool stemOrPartial = false;

        // The stems must carry this very name. For "Song", "Song (vocals).wav" passes, but "Other
        // (vocals).wav" or a recorded take makes the answer no. This strictness matters because
        // callers delete the folder on a yes.
        for (const auto& stem : { audio.getChildFile (name + " (backing).wav"), audio.getChildFile (name + " (vocals).wav") })
            stemOrPartial = stemOrPartial || entry == stem || eng::SafeFileWriter::isTemporaryOf (entry, stem);

        if (! stemOrPartial || ! entry.existsAsFile())
            return false;
    }

    return true;
}
} // namespace

void KaraokeView::openSong (const juce::File& file)
{
    if (workJob != nullptr || (session != nullptr && session->isRecording()))
        return;

    if (file.isDirectory())
        return openSongFolder (file);

    // The name comes first: a song already in the library opens without the vocal model.
    const auto tags = readTags (file);
    const auto title = tags.title.isNotEmpty() ? tags.title : file.getFileNameWithoutExtension();
    const auto name = karaokeSongName (title, file);
    const auto fullTitle = karaokeSongTitle (title, file);
    // Without an artist tag this is just the cleaned title, since the trim removes the leading
    // space.
    const auto query = (tags.artist + " " + lyrics::cleanTitle (title)).trim();

    const auto library = karaokeFolder();
    library.createDirectory();
    const auto target = library.getChildFile (name + songFolder::extension);

    // A folder of that name isn't enough: it must also be listed as a song in the library.
    // Otherwise it is judged further down, as a possible leftover.
    if (target.isDirectory())
        for (const auto& song : songLibrary::list (library))
            if (song.folder == target)
                return openSongFolder (target);

    // Checked before anything is deleted or created, so a missing model leaves the library's
    // folders as they were.
    if (! VocalSeparator::isModelInstalled())
    {
        showNotice (VocalSeparator::modelMissingText, "Open Setup", [this] { if (context.openSetup) context.openSetup(); });
        return;
    }

    if (target.isDirectory())
    {
        // Only what an interrupted preparation left goes: takes, a studio song or anything else
        // that happens to share the name stays, and so does the song that is open.
        if ((session != nullptr && target == folder.folder) || ! isInterruptedPreparation (target, name))
        {
            showNotice ("There's already a folder called \"" + name + "\" in your karaoke library. Rename or move it, then try again.");
            return;
        }

        target.deleteRecursively();
    }

    ProjectFolder made;

    if (const auto created = songFolder::create (library, name, made); created.failed())
    {
        showNotice (created.getErrorMessage());
        return;
    }

    // The open song is left only once the new folder exists. If goHome() refuses, that folder is
    // removed again, so the next try doesn't find it in the way.
    if (! goHome())
    {
        made.folder.deleteRecursively();
        return;
    }

    // Set only after the last refusal above, so a refused song doesn't change the names shown for
    // the open one.
    lyricsQuery = query;
    songName = name;
    songTitle = fullTitle;
    const auto audio = made.folder.getChildFile (songFolder::audioFolderName);
    const auto backing = audio.getChildFile (name + " (backing).wav");
    const auto vocals = audio.getChildFile (name + " (vocals).wav");

    page = 1;
    workTitle = "Taking the vocals out of " + fullTitle + "...";
    workProgress = 0.0;
    notice = {};
    workJob = std::make_shared<Job>();

    runJob (workJob,
            [file, backing, vocals] (Job& job)
            {
                juce::String error;
                const auto separator = VocalSeparator::loadModel (VocalSeparator::modelFile(), error);

                // Returning here leaves the separation not ok, and the finishing step treats that
                // as the failure. It prefers job.error, which is filled only in this case.
                if (separator == nullptr)
                {
                    job.error = error;
                    return;
                }

                job.separation = VocalSeparator::separate (file, backing, vocals, separator, job.progressFunction());
            },
            [this, made, backing, vocals, fullTitle] (Job& job)
            {
                workJob.reset();

                if (! job.separation.ok)
                {
                    // The folder was made for this attempt alone, so it goes on failure and on
                    // cancel. A cancel shows no notice, since the user asked for it.
                    made.folder.deleteRecursively();
                    page = 0;
                    notice = {};

                    if (! job.cancel.load())
                        showNotice ("Couldn't take the vocals out: " + (job.error.isNotEmpty() ? job.error : job.separation.error));

                    refreshHome();
                    return;
                }

                openPrepared (made, backing, vocals, true, fullTitle);
            });

    resized();
    repaint();
}

void KaraokeView::chooseSong()
{
    if (session != nullptr && session->isRecording())
        return;

    chooser = std::make_unique<juce::FileChooser> ("Choose a song to sing", knownFolders::downloads(),
                                                   "*.mp3;*.m4a;*.aac;*.wav;*.aif;*.aiff;*.flac;*.caf;*.ogg", true, false, nullptr);
    // The dialog answers later, when the view may already be gone. Cancelling gives no existing
    // file, so nothing happens.
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<KaraokeView> (this)] (const juce::FileChooser& chosen)
                          {
                              if (safe != nullptr && chosen.getResult().existsAsFile())
                                  safe->openSong (chosen.getResult());
                          });
}

void KaraokeView::openSongFolder (const juce::File& file)
{
    ProjectFolder opened;
    const auto result = songFolder::open (file, opened);

    // A folder that is no song folder is left alone: it is never taken for an audio file.
    if (result.failed())
    {
        showNotice (result.getErrorMessage());
        return;
    }

    // Asked before the session is opened, so the same folder isn't open for editing in two places.
    if (context.isOpenInStudio && context.isOpenInStudio (opened.folder))
    {
        showNotice (songFolder::displayName (opened.folder) + " is open in Studio. Close it there first.");
        return;
    }

    juce::File backing, vocals;
    const auto audio = opened.folder.getChildFile (songFolder::audioFolderName);

    // The stems are found by their endings and not by the song's name, so a renamed folder still
    // works. If one is missing its file stays empty, and findLyrics() then searches without a song
    // length.
    if (const auto found = audio.findChildFiles (juce::File::findFiles, false, "* (backing).wav"); ! found.isEmpty())
        backing = found.getFirst();

    if (const auto found = audio.findChildFiles (juce::File::findFiles, false, "* (vocals).wav"); ! found.isEmpty())
        vocals = found.getFirst();

    // No tags are read on this route, so the search has only the folder's name to go on.
    lyricsQuery = lyrics::cleanTitle (songFolder::displayName (opened.folder));
    openPrepared (opened, backing, vocals, false);
}

// Takes a folder with its stems and makes it the open song. With fresh set, the session is built
// from the stems and saved; without it, an existing session is only opened and its own title is
// used. Either way it must end with a valid voiceTrack, or the session is closed again and the
// view goes back to page 0.
void KaraokeView::openPrepared (const ProjectFolder& songFolderToOpen, const juce::File& backing, const juce::File& vocals, bool fresh,
                                const juce::String& freshTitle)
{
    if (! goHome())
        return;     // the open song could not be saved: it stays, and says so

    lyricsJob.reset();
    folder = songFolderToOpen;
    songName = songFolder::displayName (folder.folder);
    backingFile = backing;
    vocalsFile = vocals;
    session = openSession (context.engine, folder);
    // The token changes each time the session is replaced or dropped here. Lyrics jobs and sheets
    // begun for the earlier song then see a different number and give up.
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

    if (fresh)
        session->setTitle (freshTitle);

    songTitle = session->title();

    if (fresh)
    {
        session->setHearYourself (false);
        voiceTrack = session->setUpKaraoke (backing, vocals, songName);

        if (voiceTrack < 0)
        {
            // Nothing is saved: the folder holds only the new stems, and a retry prepares it again.
            if (context.forgetSong)
                context.forgetSong (*session);

            // The cause is read before the session is let go, because it belongs to the session.
            const auto cause = session->lastFileError();
            session.reset();
            ++songToken;
            voiceTrack = -1;

            // Tested again before deleting: the folder goes only if it still holds nothing but the
            // stems.
            if (isInterruptedPreparation (folder.folder, songName))
                folder.folder.deleteRecursively();

            backHome (cause.failed() ? cause.couldnt ("open " + songName) : "Couldn't open " + songName + ".");
            refreshHome();
            return;
        }

        session->save();
    }

    // Tracks are known by how their names begin, so these prefixes have to match the names the
    // tracks are given. If several match, the last one counts.
    for (int i = 0; i < session->trackCount(); ++i)
    {
        const auto name = session->track (i)->getName();

        if (name.startsWith ("Original vocal"))
            originalTrack = i;
        else if (name.startsWith ("Backing - "))
            backingTrack = i;
    }

    // The new take follows the last one in the list. A song with no takes but an original vocal
    // gets its first here. With neither, voiceTrack stays negative and the folder is refused
    // below.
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
        // Without a handler in the context there is nobody to ask, and the claim is granted.
        if (context.claimAudio == nullptr || context.claimAudio (*session))
            return true;

        showNotice ("Another song is recording. Stop it there first.");
        return false;
    };

    if (context.requestAudio)
        context.requestAudio (*session);

    // The stored choice is overruled on the built-in speakers, where a live microphone would feed
    // back. The setting itself isn't changed, so it applies again with headphones.
    session->setHearYourself (context.settings.getBoolValue ("hearYourself", false) && ! session->outputIsBuiltInSpeaker());

    session->onRecordingFinished = [this]
    {
        const auto takeList = takes::list (*session);
        // The name is taken before newTakeTrack(), while the last take in the list is still the
        // one just sung.
        const auto name = takeList.empty() ? juce::String() : takeList.back().name;
        newTakeTrack();
        showNotice (name + " kept. Sing again for another take; Sound like the record is in its menu.");
    };
    session->onWarning = [this] (const juce::String& text) { showNotice (text); };
    session->onRecordingStopped = [this] (const juce::String& text) { showNotice (text); };

    const auto* original = session->track (originalTrack);
    // The sliders are set without notification, so opening a song doesn't write levels back into
    // it.
    originalSlider.setValue (original != nullptr && ! original->isMuted() ? 30.0 : 0.0, juce::dontSendNotification);

    if (const auto* backingAudio = session->track (backingTrack))
        if (const auto* volume = backingAudio->getVolumePlugin())
            musicSlider.setValue (volume->getVolumeDb(), juce::dontSendNotification);

    // The range is at least one second long, so an empty song still gives the slider a valid
    // range. playPause() uses this maximum as the song's end.
    positionSlider.setRange (0.0, juce::jmax (1.0, session->length()), 0.0);
    refreshInputChannels();
    page = 2;
    notice = {};

    // A lyrics file that exists settles the matter, even if no lines can be read from it. The
    // search runs only when there is no file.
    if (const auto lrc = folder.folder.getChildFile (songFolder::lyricsFileName); lrc.existsAsFile())
        showLyrics (lyrics::parseLrc (eng::utf8Text::readFile (lrc)), {});
    else
        findLyrics (lyricsQuery);

    refreshDevices();
    resized();
    repaint();
    grabKeyboardFocus();
}

void KaraokeView::showLyrics (std::vector<LyricLine> lines, const juce::String& message)
{
    lyrics = std::move (lines);
    // A message goes with the lines as their caption. With no lines it fills the empty view
    // instead, followed by a hint on what to try next.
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
