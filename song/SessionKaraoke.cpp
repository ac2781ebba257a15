#include "song/Session.h"

#include "effects/Effect.h"
#include "effects/EffectCatalogue.h"
#include "engine/core/Decibels.h"
#include "engine/core/SafeFileWriter.h"
#include "engine/playback/TakeFiles.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "prep/VoiceMatch.h"
#include "song/KaraokeTakes.h"
#include "song/SessionKeys.h"
#include "song/SongFolder.h"

namespace qm
{
namespace
{
constexpr int longestSongName = 80;

/** A stem inside the "Audio" folder as it is, else a copy there; the empty file when the copy fails.
    A taken name (a file there, or one the song's clips have named) gets its number before the label
    ("Song 2 (backing).wav"), so copies still read as stems of that kind. */
juce::File stemInAudioFolder (const eng::Edit& edit, const juce::File& stem, const juce::File& audioFolder,
                              const juce::String& songName, const juce::String& label, juce::Array<juce::File>& copiesMade,
                              eng::FileError& error)
{
    if (stem.isAChildOf (audioFolder))
        return stem;

    const auto base = songFolder::madeName (songName);
    const auto extension = stem.getFileExtension();
    const auto copy = eng::takeFiles::firstFreeFile (edit, [&] (int n)
    {
        return audioFolder.getChildFile (base + (n == 1 ? juce::String() : " " + juce::String (n)) + " (" + label + ")" + extension);
    });

    // A failed copy leaves nothing: the writer's temporary goes with it.
    if (error = eng::SafeFileWriter::copyFile (stem, copy); error.failed())
        return {};

    copiesMade.add (copy);
    return copy;
}
} // namespace

juce::String Session::title() const
{
    const auto stored = edit->state[keys::title].toString();
    return stored.isNotEmpty() ? stored : songFolder::displayName (folder.folder);
}

void Session::setTitle (const juce::String& newTitle)
{
    if (newTitle == songFolder::displayName (folder.folder))
        edit->state.removeProperty (keys::title, nullptr);
    else
        edit->state.setProperty (keys::title, newTitle, nullptr);
}

int Session::setUpKaraoke (const juce::File& backingFile, const juce::File& vocalFile, const juce::String& songName)
{
    if (isRecording() || isFolderGone() || ! backingFile.existsAsFile() || ! vocalFile.existsAsFile())
        return -1;

    const auto name = cleanTrackName (songName).substring (0, longestSongName);
    const auto audioFolder = folder.folder.getChildFile (songFolder::audioFolderName);

    juce::Array<juce::File> copies;
    const auto deleteCopies = [&copies]
    {
        for (const auto& copy : copies)
            copy.deleteFile();
    };

    const auto backing = stemInAudioFolder (*edit, backingFile, audioFolder, name, "backing", copies, fileError);
    const auto vocal = backing != juce::File() ? stemInAudioFolder (*edit, vocalFile, audioFolder, name, "vocals", copies, fileError)
                                               : juce::File();

    if (backing == juce::File() || vocal == juce::File())
    {
        deleteCopies();
        return -1;
    }

    beginGesture ("Karaoke");
    const auto tracksBefore = trackCount();

    auto importOnNewTrack = [this] (const juce::String& trackName, const juce::File& file) -> eng::Clip*
    {
        return addTrack (trackName, false) != nullptr ? importAudio (trackCount() - 1, file, 0.0) : nullptr;
    };

    auto* backingClip = importOnNewTrack ("Backing - " + name, backing);
    auto* vocalClip = importOnNewTrack ("Original vocal - " + name, vocal);

    // The singer gets an input that no armed track of the song uses yet.
    juce::StringArray inputsInUse;

    for (int i = 0; i < tracksBefore; ++i)
        if (isArmed (i))
            inputsInUse.add (inputName (i));

    juce::String freeInput;

    for (const auto& input : inputNames())
    {
        if (! inputsInUse.contains (input))
        {
            freeInput = input;
            break;
        }
    }

    auto* singer = addTrack (takes::firstTakeName, false);
    const auto singerIndex = trackCount() - 1;

    if (singer != nullptr)
        addChain ({ singerIndex, {} }, "Karaoke Voice");

    if (backingClip == nullptr || vocalClip == nullptr || singer == nullptr)
    {
        cancelGesture();
        deleteCopies();
        return -1;
    }

    vocalClip->getClipTrack()->setMute (true);
    endGesture();

    if (freeInput.isNotEmpty())
    {
        setInput (singerIndex, freeInput);
        setArmed (singerIndex, true);
        updateDirectMonitor();
    }

    setMetronome (false);

    // Hearing yourself through the computer's own speakers would feed back into its microphone.
    if (! outputIsBuiltInSpeaker())
        setHearYourself (true);

    return singerIndex;
}

bool Session::soundLikeTheRecord (int trackIndex, const VoiceMatch& match)
{
    auto* t = track (trackIndex);

    if (t == nullptr || isRecording())
        return false;

    beginGesture ("Sound like the record");
    auto& undoManager = edit->getUndoManager();
    const ChainRef chain { trackIndex, {} };

    for (const auto& settings : match.effects)
    {
        // A repeated match updates the effects it made before instead of adding more.
        const auto type = effects::pluginTypeFor (settings.effectId);
        eng::Plugin* plugin = nullptr;

        for (auto* candidate : effectsOf (chain))
            if (candidate->getPluginType() == type)
                plugin = candidate;

        if (plugin == nullptr)
            plugin = addEffect (chain, settings.effectId, -1);

        if (plugin == nullptr)
            continue;

        for (const auto& value : settings.values)
            if (auto param = plugin->getAutomatableParameterByID (value.id))
                param->setParameter (value.value, juce::sendNotificationSync);

        if (auto* effect = dynamic_cast<Effect*> (plugin))
            effect->setPresetName ("Matched", &undoManager);
    }

    // The fader goes to the matched level; it is not added to the old one.
    if (auto* volume = t->getVolumePlugin())
    {
        volume->volume.setValue (eng::decibelsToVolumeFaderPosition (match.volumeDb), &undoManager);
        volume->volParam->updateFromAttachedValue();
    }

    endGesture();
    return true;
}

} // namespace qm
