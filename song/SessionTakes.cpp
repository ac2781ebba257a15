/*
 * Handles recordings once they are clips: which take a clip plays, which files the song needs, and
 * how recordings are moved to make up for latency. A clip's takes are children of its state tree,
 * and the chosen index is a property on the same tree, so choosing a take can be undone. The
 * recording offset and the measured round trips live in a preferences file outside the song, and
 * the offset is also set on the engine's wave inputs.
 */
#include "song/Session.h"

#include "engine/core/Engine.h"
#include "engine/core/IDs.h"
#include "engine/core/PropertyStorage.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/WaveAudioClip.h"
#include "song/SessionKeys.h"
#include "song/SongFolder.h"

#include <set>

namespace qm
{
namespace
{
const char* const offsetKey = "recordingOffsetMs";

juce::ValueTree takesOf (const eng::Clip& clip)
{
    return clip.state.getChildWithName (eng::IDs::TAKES);
}

template <typename Function>
void forEachClip (const eng::Edit& edit, Function&& function)
{
    for (auto* t : eng::getAudioTracks (edit))
        for (auto* clip : t->getClips())
            function (*clip);
}
} // namespace

std::unique_ptr<eng::SafePropertiesFile> measuredLatencyFile (eng::Engine& engine)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return std::make_unique<eng::SafePropertiesFile> (engine.getPropertyStorage().getAppPrefsFolder()
                                                          .getChildFile ("MeasuredLatency.xml"),
                                                      options);
}

// A null clip, a negative index or one past the last take gives an empty File, so callers can test
// the result alone.
juce::File takeFile (const eng::Clip* clip, int index)
{
    if (clip == nullptr || index < 0)
        return {};

    const auto take = takesOf (*clip).getChild (index);
    return take.isValid() ? eng::resolveSource (clip->edit, take[eng::IDs::source].toString()) : juce::File();
}

// Both signs are needed: a file in the audio folder without the mark in its name does not count as
// recorded, nor does a marked file from another folder.
bool isRecordedTake (const eng::Clip* clip, const juce::File& audioFolder)
{
    auto* wave = dynamic_cast<const eng::WaveAudioClip*> (clip);

    if (wave == nullptr)
        return false;

    const auto file = wave->getCurrentSourceFile();
    return file.isAChildOf (audioFolder) && file.getFileName().contains ("_Take_");
}

// removeDuplicateClips deletes files that are missing from this list, so any new way for a clip to
// refer to a file has to be added here.
juce::Array<juce::File> clipFilesInUse (const eng::Edit& edit)
{
    juce::Array<juce::File> files;
    std::set<juce::String> seen;    // a song holds thousands of clips: no linear search per file
    const auto add = [&] (const juce::File& file)
    {
        if (seen.insert (file.getFullPathName()).second)
            files.add (file);
    };

    // A loop pass that no clip plays still belongs to its clip.
    forEachClip (edit, [&add] (eng::Clip& clip)
    {
        if (auto* wave = dynamic_cast<eng::WaveAudioClip*> (&clip))
        {
            add (wave->getCurrentSourceFile());

            for (const auto& take : wave->getTakes())
                add (take);
        }
    });

    return files;
}

//==============================================================================
int Session::takeCount (eng::Clip* clip) const
{
    // A clip without takes, or one that is not audio, counts as a single take, which keeps index 0
    // in range.
    if (dynamic_cast<eng::WaveAudioClip*> (clip) == nullptr)
        return 1;

    return juce::jmax (1, takesOf (*clip).getNumChildren());
}

int Session::currentTake (eng::Clip* clip) const
{
    if (clip == nullptr)
        return 0;

    if (clip->state.hasProperty (keys::take))
    {
        const auto stored = (int) clip->state[keys::take];
        // A stored index is held within the takes there are: 5 with three takes gives 2, and a
        // negative one gives 0.
        return stored >= 0 ? juce::jmin (stored, takeCount (clip) - 1) : 0;
    }

    if (auto* wave = dynamic_cast<eng::WaveAudioClip*> (clip))
    {
        const auto current = wave->getCurrentSourceFile();

        // With no stored choice, the take is found by comparing files, and 0 stands in when none
        // matches.
        for (int i = 0; i < takesOf (*clip).getNumChildren(); ++i)
            if (takeFile (clip, i) == current)
                return i;
    }

    return 0;
}

bool Session::chooseTake (eng::Clip* clip, int index)
{
    auto* wave = dynamic_cast<eng::WaveAudioClip*> (clip);

    // The casts turn -1 into a huge number, so one comparison refuses indexes on both sides of the
    // range. A clip without takes is refused for every index.
    if (wave == nullptr || (unsigned) index >= (unsigned) takesOf (*clip).getNumChildren())
        return false;

    const auto file = takeFile (clip, index);

    // The file is tested first, so a missing take does not get as far as beginning an edit.
    if (! file.existsAsFile() || ! beginEdit ("Choose take"))
        return false;

    wave->getSourceFileReference().setToDirectFileReference (file, true);
    clip->state.setProperty (keys::take, index, &edit->getUndoManager());
    return true;
}

int Session::recordingCount() const
{
    const auto audioFolder = folder.folder.getChildFile (songFolder::audioFolderName);
    int count = 0;

    forEachClip (*edit, [&] (eng::Clip& clip) { count += isRecordedTake (&clip, audioFolder) ? 1 : 0; });
    return count;
}

bool Session::shiftRecordings (double seconds)
{
    if (recordingCount() == 0 || ! beginEdit ("Line up recordings"))
        return false;

    const auto audioFolder = folder.folder.getChildFile (songFolder::audioFolderName);
    // The clips are gathered before the first one moves, so no track's list is walked while
    // positions change.
    juce::Array<eng::Clip*> takes;

    forEachClip (*edit, [&] (eng::Clip& clip)
    {
        if (isRecordedTake (&clip, audioFolder))
            takes.add (&clip);
    });

    for (auto* clip : takes)
    {
        const auto position = clip->getPosition();
        const auto start = position.getStart() + seconds;

        if (start >= 0.0)
        {
            clip->setStart (start, false, true);
            continue;
        }

        // The part before the song's start is trimmed away; at least 10 ms stays.
        const auto cut = std::min (position.getLength() - 0.01, -start);
        // A 5 s clip at 0.2 s moved by -0.5 s would start at -0.3, so 0.3 s is cut: it starts at
        // 0, lasts 4.7 s, and its offset grows by 0.3 so that the remaining sound keeps its place.
        clip->setPosition ({ { 0.0, position.getLength() - cut }, position.getOffset() + cut });
    }

    return true;
}

void Session::setRecordingOffsetMs (double milliseconds)
{
    const auto ms = milliseconds < -500.0 ? -500.0 : std::min (500.0, milliseconds);

    // Inputs present now get the value at once; changeListenerCallback brings the others into line
    // from the stored one.
    for (auto* device : edit->engine.getDeviceManager().getWaveInputDevices())
        device->setRecordAdjustmentMs (ms);

    auto file = measuredLatencyFile (edit->engine);
    file->setValue (offsetKey, ms);
    file->saveIfNeeded();
}

double Session::recordingOffsetMs() const
{
    return measuredLatencyFile (edit->engine)->getDoubleValue (offsetKey, 0.0);
}

void Session::storeMeasuredLatency (const juce::String& deviceName, int roundTripSamples)
{
    auto* device = edit->engine.getDeviceManager().deviceManager.getCurrentAudioDevice();
    const auto rate = device != nullptr ? device->getCurrentSampleRate() : 48000.0;
    const auto reported = device != nullptr ? device->getInputLatencyInSamples() + device->getOutputLatencyInSamples() : 0;

    // The offset is the part of the round trip that the device does not report itself: 1000
    // samples measured and 520 reported leave 480, which is 10 ms at 48000 Hz.
    setRecordingOffsetMs ((double) (roundTripSamples - reported) * 1000.0 / rate);

    // Opened after setRecordingOffsetMs has saved, so this copy already holds the new offset and
    // saving it does not bring back the old one.
    auto file = measuredLatencyFile (edit->engine);
    file->setValue (deviceName, roundTripSamples);
    file->saveIfNeeded();
}

} // namespace qm
