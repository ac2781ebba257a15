/*
 * Carries out the edits that rearrange a song: its tracks, audio and drum clips, tempo, time
 * signature and markers. An editing operation looks up its target and checks its arguments first
 * and calls beginEdit last, so a call turned down by those checks opens no undo step; addTrack and
 * giveDefaultColours open none at all. Positions are held in seconds, and beats come in only where
 * drum clips or the grid need them, by way of the edit's tempo sequence. During an open gesture a
 * trimmed drum clip is only queued in pendingDrumRenders, and its notes are rendered when the
 * gesture ends.
 */
#include "song/Session.h"

#include "engine/core/FileNameSanitiser.h"

#include "engine/core/AudioFile.h"
#include "engine/core/Engine.h"
#include "engine/core/FileNameSanitiser.h"
#include "engine/core/IDs.h"
#include "engine/core/SafeFileWriter.h"
#include "engine/devices/EditInputDevices.h"
#include "engine/model/MarkerManager.h"
#include "engine/model/TempoSequence.h"
#include "engine/playback/TakeFiles.h"
#include "song/SessionKeys.h"
#include "song/SongFolder.h"

namespace qm
{
namespace
{
// In seconds. Both trims leave at least this much of a clip, and split keeps more than this on
// either side of the cut.
constexpr double shortestClip = 0.01;

// Needs a pattern that drumPatternOf can return, so a clip without one is handled like any other
// clip by moveClip, trimEnd and setTempo.
bool isDrumClip (const eng::Clip& clip)
{
    return Session::drumPatternOf (clip).has_value();
}
} // namespace

juce::String cleanName (const juce::String& name)
{
    // Pasted text brings vertical tabs and other controls along; a name shows none of them.
    const auto isControl = [] (juce::juce_wchar c) { return (c < 0x20 && c != '\t') || (c >= 0x7f && c <= 0x9f); };
    juce::String cleaned;
    cleaned.preallocateBytes (name.getNumBytesAsUTF8());

    // Steps by whole characters, not bytes, so letters outside ASCII come through unharmed. Each
    // control character gives exactly one space, which keeps the words on either side apart.
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        cleaned += isControl (*p) ? (juce::juce_wchar) ' ' : *p;

    return cleaned;
}

juce::String cleanTrackName (const juce::String& name)
{
    // Line breaks and tabs must go before cleanName runs, since it would turn the breaks into
    // spaces and keep the tabs. Trimming comes last so that spaces made from controls at the ends
    // go too: " A/B" with a line break after it becomes "A-B", and a name of blanks alone becomes
    // "Track".
    const auto cleaned = cleanName (name.replaceCharacters ("/\\:", "---").removeCharacters ("\r\n\t")).trim();
    return cleaned.isEmpty() ? juce::String ("Track") : cleaned;
}

eng::AudioTrack* Session::addTrack (const juce::String& name, bool useFreeInput)
{
    // Song tracks stay ahead of the return buses.
    eng::TrackInsertPoint insertPoint { nullptr, nullptr };

    // With no song track yet, the new one goes after the edit's last track only when neither
    // return bus exists. If a bus is there, the insert point stays empty, because following the
    // last track could put the song track behind a bus.
    if (auto* lastSongTrack = tracks().getLast())
        insertPoint.preceding = lastSongTrack;
    else if (returnBusTrack (0) == nullptr && returnBusTrack (1) == nullptr)
        insertPoint.preceding = edit->getTracks().getLast().get();

    auto newTrack = edit->insertNewAudioTrack (insertPoint);

    if (newTrack == nullptr)
        return nullptr;

    newTrack->setName (cleanTrackName (name));

    if (useFreeInput)
    {
        // The index is looked up after the insertion, and the new track is left out of the used
        // names so that it cannot block an input for itself. With inputs A and B and A in use, it
        // gets B; with both in use it shares A; with no inputs it is left without a choice.
        const auto names = inputNames();
        const auto index = indexOfTrack (newTrack.get());
        juce::StringArray used;

        for (int i = 0; i < trackCount(); ++i)
            if (i != index)
                used.add (inputName (i));

        auto free = std::find_if (names.begin(), names.end(), [&used] (auto& n) { return ! used.contains (n); });

        if (! names.isEmpty())
            setInput (index, free != names.end() ? *free : names[0]);
    }

    return newTrack.get();
}

void Session::giveDefaultColours (const std::function<juce::Colour (int)>& colourOf)
{
    // Both change marks are noted before the colours are written and put back afterwards. A song
    // that already had unsaved work keeps its marks, so that work is still saved; resetting the
    // edit's status unconditionally would hide it.
    const auto wasUnsaved = unsaved;
    const auto editWasChanged = edit->hasChangedSinceSaved();
    const auto all = tracks();

    for (int i = 0; i < all.size(); ++i)
        if (all[i]->getColour().getAlpha() == 0)
            all[i]->state.setProperty (eng::IDs::colour, colourOf (i).toString(), nullptr);

    unsaved = wasUnsaved;

    if (! editWasChanged)
        edit->resetChangedStatus();
}

void Session::renameTrack (int trackIndex, const juce::String& name)
{
    if (auto* t = track (trackIndex); t != nullptr && beginEdit ("Rename track"))
        t->setName (cleanTrackName (name));
}

void Session::deleteTrack (int trackIndex)
{
    auto* t = track (trackIndex);

    if (t == nullptr || ! beginEdit ("Delete track"))
        return;

    auto* undoManager = &edit->getUndoManager();

    // Inputs are disarmed and detached while the track and its ID still exist. Detaching goes
    // through the undo manager and so belongs to the same step as the deletion.
    for (auto* input : edit->getEditInputDevices().getInputInstances())
    {
        if (input->getTargets().contains (t->itemID))
        {
            input->setRecordingEnabled (t->itemID, false);
            input->removeTarget (t->itemID, undoManager);
        }
    }

    edit->deleteTrack (t);
    updateDirectMonitor();
}

bool Session::deleteClip (eng::Clip* clip)
{
    if (clip == nullptr || ! beginEdit ("Delete recording"))
        return false;

    clip->removeFromParent();
    return true;
}

juce::File Session::importedCopyFor (const juce::File& file, const juce::Array<juce::File>& claimed) const
{
    const auto audioFolder = folder.folder.getChildFile (songFolder::audioFolderName);

    // Files at any depth below the audio folder are used in place, so importing one again makes no
    // second copy.
    if (file.isAChildOf (audioFolder))
        return file;

    // Numbered as juce::File::getNonexistentChildFile numbers names, past the ones the song has named;
    // a name with no room left for its number gives up as many of its last letters as that takes.
    const auto name = file.getFileNameWithoutExtension(), extension = file.getFileExtension();
    const auto longest = fileNames::longestNameIn (audioFolder);

    return eng::takeFiles::firstFreeFile (*edit, [&] (int n)
    {
        if (n == 1)
            return audioFolder.getChildFile (fileNames::fitName (name, extension, longest));

        // Keeps the number apart from what the name ends in. For n = 2, "Song" gives "Song2",
        // "Take 3" gives "Take 3_2" rather than "Take 32", and "Mix (1)" gives "Mix (1)(2)".
        const auto number = name.trim().endsWithChar (')') ? "(" + juce::String (n) + ")"
                                                             : (juce::CharacterFunctions::isDigit (name.getLastCharacter()) ? "_" : "") + juce::String (n);
        return audioFolder.getChildFile (fileNames::fitName (name, number + extension, longest));
    }, claimed);
}

eng::Clip* Session::importAudio (int trackIndex, const juce::File& file, double startSeconds)
{
    auto* t = track (trackIndex);

    if (t == nullptr || ! file.existsAsFile() || isFolderGone() || ! beginEdit ("Import audio"))
        return nullptr;

    auto source = importedCopyFor (file);
    // Stays an empty path when the source is used in place, so the clean-up at the end can delete
    // only a file copied here.
    juce::File copy;

    if (source != file)
    {
        copy = source;

        // fileError is assigned on success as well, so lastFileError() does not go on reporting an
        // earlier failure after a good copy.
        if (fileError = eng::SafeFileWriter::copyFile (file, copy); fileError.failed())
            return nullptr;
    }

    const eng::AudioFile audio (edit->engine, source);
    eng::Clip::Ptr clip;

    // The clip spans the whole file from its first sample: a 12 s file imported at 5 s covers 5 to
    // 17 s with offset 0. An invalid file leaves the clip null, which triggers the clean-up below.
    if (audio.isValid())
        clip = t->insertWaveClip (cleanName (source.getFileNameWithoutExtension()), source,
                                  { { startSeconds, startSeconds + audio.getLength() }, 0.0 }, false);

    if (clip == nullptr)
        copy.deleteFile();   // only ever our own copy, never the given file

    return clip.get();
}

eng::Clip* Session::moveClip (eng::Clip& clip, double startSeconds, int trackIndex)
{
    auto* target = track (trackIndex);

    // Drum clips play only through a drum kit, and a kit would play other MIDI as drums.
    if (target == nullptr || isDrumClip (clip) != hasDrumKit (trackIndex) || ! beginEdit ("Move recording"))
        return nullptr;

    eng::Clip* moved = &clip;

    if (clip.getClipTrack() != target)
    {
        // Moving the state to another track deletes this object and makes a new one there.
        const eng::Clip::Ptr keep (&clip);
        // The ID is the link between the old object and its replacement, so it is read before the
        // move. After moveTo, the reference passed in must no longer be taken for the clip in the
        // song.
        const auto id = clip.itemID;

        if (! clip.moveTo (*target))
            return nullptr;

        moved = target->findClipForID (id);

        if (moved == nullptr)
            return nullptr;
    }

    // A start before zero is pulled to the beginning of the song: a clip at 1 s nudged by -3 s
    // lands at 0.
    moved->setStart (std::max (startSeconds, 0.0), false, true);
    return moved;
}

void Session::nudge (eng::Clip& clip, double deltaSeconds)
{
    // A clip on no song track has index -1, for which moveClip finds no target, so nothing
    // happens.
    moveClip (clip, clip.getPosition().getStart() + deltaSeconds, trackIndexOf (clip));
}

bool Session::trimStart (eng::Clip& clip, double timeSeconds)
{
    if (! beginEdit ("Trim recording"))
        return false;

    const auto pos = clip.getPosition();
    // The start can go back only to where the source begins, and never before zero. A clip from 10
    // to 20 s with offset 3 can start anywhere from 7 to 19.99 s.
    const auto earliest = std::max (pos.getStart() - pos.getOffset(), 0.0);
    const auto latest = pos.getEnd() - shortestClip;
    clip.setStart (std::max (earliest, std::min (timeSeconds, latest)), false, false);
    return true;
}

bool Session::trimEnd (eng::Clip& clip, double timeSeconds)
{
    if (! beginEdit ("Trim recording"))
        return false;

    const auto pos = clip.getPosition();
    const bool drum = isDrumClip (clip);
    const auto earliest = pos.getStart() + shortestClip;
    // The end can go no further than the source reaches: with start 10, offset 3 and a 12 s
    // source, the latest end is 19 s.
    const auto sourceLength = clip.getMaximumLength();

    // An unreadable source has no known length: it may be shortened, never squeezed to nothing.
    auto latest = sourceLength > 0.0 ? pos.getStart() + sourceLength - pos.getOffset() : pos.getEnd();

    if (drum)
    {
        // Drum clips are also limited to 64 bars, counted in the time signature at the clip's
        // start. In 4/4 that is 256 beats, or 128 s at a steady 120 bpm.
        constexpr int mostBars = 64;
        auto& tempo = edit->getTempoSequence();
        const int beatsPerBar = tempo.getTimeSigAt (pos.getStart()).numerator.get();
        latest = std::min (latest, tempo.toTime (tempo.toBeats (pos.getStart()) + mostBars * beatsPerBar));
    }

    clip.setEnd (std::max (earliest, std::min (timeSeconds, latest)), true);

    if (drum)
    {
        // A drag trims many times over, so the clip's ID is queued once and endGesture() renders
        // it. Outside a gesture the notes must be brought in line with the new length at once.
        if (inGesture)
            pendingDrumRenders.addIfNotAlreadyThere (clip.itemID);
        else
            renderDrumClip (clip);
    }

    return true;
}

eng::Clip* Session::split (eng::Clip& clip, double timeSeconds)
{
    const auto pos = clip.getPosition();
    auto* clipTrack = clip.getClipTrack();

    // A clip from 2 to 5 s can be cut only between 2.01 and 4.99 s, both limits excluded, so
    // neither half is too short to trim later.
    if (timeSeconds <= pos.getStart() + shortestClip || timeSeconds >= pos.getEnd() - shortestClip
        || clipTrack == nullptr || ! beginEdit ("Split"))
        return nullptr;

    return clipTrack->splitClip (clip, timeSeconds).get();
}

eng::Clip* Session::duplicate (eng::Clip& clip)
{
    if (! beginEdit ("Duplicate"))
        return nullptr;

    auto copy = eng::duplicateClip (clip);

    // The copy starts exactly where the original ends: a clip from 4 to 10 s gets its copy at 10
    // s.
    if (copy != nullptr)
        copy->setStart (clip.getPosition().getEnd(), false, true);

    return copy.get();
}

bool Session::setClipGain (eng::Clip& clip, float gainDb)
{
    auto* audio = dynamic_cast<eng::AudioClipBase*> (&clip);

    if (audio == nullptr || ! beginEdit ("Clip gain"))
        return false;

    audio->setGainDB (juce::jlimit (-48.0f, 12.0f, gainDb));
    return true;
}

bool Session::setFades (eng::Clip& clip, double fadeInSeconds, double fadeOutSeconds)
{
    auto* audio = dynamic_cast<eng::AudioClipBase*> (&clip);

    if (audio == nullptr || ! beginEdit ("Fade"))
        return false;

    // Each fade may take at most half the clip, so the two cannot overlap: in a 3 s clip both stop
    // at 1.5 s.
    const auto half = clip.getPosition().getLength() * 0.5;
    audio->setFadeIn (juce::jlimit (0.0, half, fadeInSeconds));
    audio->setFadeOut (juce::jlimit (0.0, half, fadeOutSeconds));
    return true;
}

//==============================================================================
bool Session::setTempo (double bpm)
{
    auto& tempo = edit->getTempoSequence();
    auto* first = tempo.getTempo (0);

    if (first == nullptr || ! beginEdit ("Tempo"))
        return false;

    // Audio and markers keep their seconds; drum clips keep their beats, so their notes stay valid.
    struct DrumPlace { eng::Clip::Ptr clip; double startBeat, endBeat, contentOffsetBeats; };
    // Every place is read before the tempo changes, because beats worked out afterwards would
    // already follow the new tempo. The counted pointers keep the clips alive until they are put
    // back.
    std::vector<DrumPlace> drumPlaces;
    std::vector<std::pair<eng::Clip::Ptr, eng::ClipPosition>> timePlaces;

    // Goes through all the edit's audio tracks, return buses included, not just the song tracks.
    for (auto* t : eng::getAudioTracks (*edit))
    {
        for (auto* clip : t->getClips())
        {
            const auto pos = clip->getPosition();

            if (isDrumClip (*clip))
                drumPlaces.push_back ({ clip, tempo.toBeats (pos.getStart()), tempo.toBeats (pos.getEnd()),
                                        clip->getContentBeatAtTime (pos.getStart()) });
            else
                timePlaces.emplace_back (clip, pos);
        }
    }

    for (auto* marker : edit->getMarkerManager().getMarkers())
        timePlaces.emplace_back (marker, marker->getPosition());

    first->setBpm (juce::jlimit (30.0, 300.0, bpm));

    for (auto& [clip, pos] : timePlaces)
        clip->setPosition (pos);

    for (auto& place : drumPlaces)
    {
        const auto start = tempo.toTime (place.startBeat);
        // The offset is the time between the beat where the content begins and the clip's start,
        // both taken at the new tempo. With start beat 8, content offset 2 and a steady 120 bpm,
        // that is 4 s minus 3 s, so 1 s.
        const auto offset = start - tempo.toTime (place.startBeat - place.contentOffsetBeats);
        place.clip->setPosition ({ { start, tempo.toTime (place.endBeat) }, offset });
    }

    // Comes after the change so that the built-in effects receive the new tempo.
    shareTempo();
    return true;
}

bool Session::setTimeSignature (int numerator, int denominator)
{
    auto* timeSig = edit->getTempoSequence().getTimeSig (0);

    // Only 1 to 16 beats over 2, 4, 8 or 16 are taken: 7/8 passes, 5/3 is refused before an undo
    // step opens.
    if (timeSig == nullptr || numerator < 1 || numerator > 16
        || (denominator != 2 && denominator != 4 && denominator != 8 && denominator != 16)
        || ! beginEdit ("Time signature"))
        return false;

    timeSig->setStringTimeSig (juce::String (numerator) + "/" + juce::String (denominator));
    return true;
}

//==============================================================================
namespace
{
// The one ordering behind markers(), renameMarker and deleteMarker, so an index from the list
// names the same marker in the other two. The stable sort keeps markers at equal times in the
// manager's order from call to call.
juce::ReferenceCountedArray<eng::MarkerClip> markersByTime (eng::Edit& edit)
{
    auto list = edit.getMarkerManager().getMarkers();
    std::stable_sort (list.begin(), list.end(), [] (const eng::MarkerClip* a, const eng::MarkerClip* b)
    {
        return a->getPosition().getStart() < b->getPosition().getStart();
    });
    return list;
}
} // namespace

bool Session::addMarker (double timeSeconds, const juce::String& name)
{
    if (! beginEdit ("Add marker"))
        return false;

    edit->ensureMarkerTrack();
    auto& manager = edit->getMarkerManager();
    auto marker = manager.createMarker (manager.getNextUniqueID(), timeSeconds, 0.5);

    if (marker == nullptr)
        return false;

    marker->setName (cleanName (name));
    return true;
}

bool Session::renameMarker (int index, const juce::String& name)
{
    // An index out of range gives null from the array, so it needs no check of its own.
    auto* marker = markersByTime (*edit)[index].get();

    if (marker == nullptr || ! beginEdit ("Rename marker"))
        return false;

    marker->setName (cleanName (name));
    return true;
}

bool Session::deleteMarker (int index)
{
    auto* marker = markersByTime (*edit)[index].get();

    if (marker == nullptr || ! beginEdit ("Delete marker"))
        return false;

    // Later markers move down by one: after index 1 goes, the former index 2 is 1, so indices must
    // be read again.
    marker->removeFromParent();
    return true;
}

juce::Array<Session::Marker> Session::markers() const
{
    juce::Array<Marker> result;

    for (auto* marker : markersByTime (*edit))
        result.add ({ marker->getPosition().getStart(), marker->getName() });

    return result;
}

double Session::snap (double timeSeconds) const
{
    auto& tempo = edit->getTempoSequence();
    // Uses the tempo and beats per bar in force at the given time, not those at the playhead.
    return snapTime (timeSeconds, snapMode, tempo.getTempoAt (timeSeconds).getBpm(),
                     tempo.getTimeSigAt (timeSeconds).numerator.get());
}

double Session::nudgeStep (bool fine) const
{
    // The fine step is one millisecond whatever the grid; the coarse one follows the grid and the
    // tempo at the playhead, not at the clip being nudged.
    if (fine)
        return 0.001;

    auto& tempo = edit->getTempoSequence();
    const auto playhead = position();
    return gridStepSeconds (snapMode, tempo.getTempoAt (playhead).getBpm(), tempo.getTimeSigAt (playhead).numerator.get());
}

double Session::position() const
{
    return edit->getTransport().getPosition();
}

} // namespace qm
