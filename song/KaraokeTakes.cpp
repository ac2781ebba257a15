/*
 * Treats song tracks as karaoke takes, recognising them by name alone, so there is no separate
 * list of takes to keep in step. list gathers what the panel shows, and add uses the same list to
 * choose between the last take and a new track. The changing functions look the track up by index
 * and do nothing to a track whose name is not a take's.
 */
#include "song/KaraokeTakes.h"

#include "engine/plugins/VolumeAndPanPlugin.h"
#include "song/Session.h"
#include "song/UndoGesture.h"

namespace qm::takes
{

const juce::String firstTakeName ("Your vocal");
// firstTakeName does not start with this prefix, since the " - " is missing there, so isTakeName
// has to test for both.
const juce::String takeNamePrefix ("Your vocal - ");

namespace
{
constexpr int longestTakeName = 60;

eng::AudioTrack* takeTrack (const Session& session, int index)
{
    auto* t = session.track (index);
    return t != nullptr && isTakeName (t->getName()) ? t : nullptr;
}
} // namespace

bool isTakeName (const juce::String& trackName)
{
    return trackName == firstTakeName || trackName.startsWith (takeNamePrefix);
}

std::vector<TakeInfo> list (const Session& session)
{
    std::vector<TakeInfo> result;
    const auto songTracks = session.tracks();

    for (int i = 0; i < songTracks.size(); ++i)
    {
        auto* t = songTracks[i];
        const auto trackName = t->getName();

        if (! isTakeName (trackName))
            continue;

        TakeInfo info;
        info.track = i;
        // The first take is numbered by its place among the takes, not by its track index: as the
        // first take found on track 3 it still shows as "Take 1".
        info.name = trackName == firstTakeName ? "Take " + juce::String ((int) result.size() + 1)
                                               : trackName.fromFirstOccurrenceOf (takeNamePrefix, false, false);

        const auto& clips = t->getClips();

        for (int c = 0; c < clips.size(); ++c)
        {
            const auto range = clips[c]->getPosition().time;
            // The first clip sets the start outright; taking the minimum with the default 0 would
            // pin the start to 0 for a take that begins later.
            info.start = c == 0 ? range.getStart() : std::min (info.start, range.getStart());
            info.end = std::max (info.end, range.getEnd());
        }

        info.audible = ! t->isMuted();

        if (auto* volume = t->getVolumePlugin())
            info.volumeDb = volume->getVolumeDb();

        info.effectCount = session.effectsOf ({ i, {} }).size();
        result.push_back (info);
    }

    return result;
}

int add (Session& session, int copyEffectsFrom)
{
    if (session.isRecording())
        return -1;

    const auto existing = list (session);
    const auto input = existing.empty() ? session.inputNames()[0] : session.inputName (existing.back().track);
    int target = -1;

    // A last take without clips has start and end both at 0, so it fails this test and is reused
    // instead of adding another empty track.
    if (existing.empty() || existing.back().end > existing.back().start)
    {
        // With two takes present the new track is called "Your vocal - Take 3", which list shows
        // as "Take 3".
        const auto number = juce::String ((int) existing.size() + 1);

        if (session.addTrack (takeNamePrefix + "Take " + number, false) == nullptr)
            return -1;

        // Relies on the new track being the last of the song tracks.
        target = session.trackCount() - 1;

        if (copyEffectsFrom < 0 || ! session.copyEffects (copyEffectsFrom, target))
            session.addChain ({ target, {} }, "Karaoke Voice");
    }
    else
    {
        // The last take is still empty: record into it.
        target = existing.back().track;
    }

    // The other takes are disarmed before the target is armed, so recording does not also write
    // into an earlier take.
    for (const auto& take : existing)
        if (take.track != target)
            session.setArmed (take.track, false);

    if (input.isNotEmpty())
        session.setInput (target, input);

    session.setArmed (target, true);
    return target;
}

bool rename (Session& session, int trackIndex, const juce::String& newName)
{
    // Line breaks and tabs inside the name become one space each. The cut to 60 characters comes
    // before the prefix is added, so the prefix does not count towards it.
    auto name = newName.trim().replaceCharacters ("\r\n\t", "   ").substring (0, longestTakeName);
    auto* t = takeTrack (session, trackIndex);

    if (name.isEmpty() || t == nullptr || session.isRecording())
        return false;

    // The track name becomes part of the take files' names: no path separators.
    t->setName (takeNamePrefix + cleanTrackName (name));
    return true;
}

void setVolume (Session& session, int trackIndex, float gainDb)
{
    if (auto* t = takeTrack (session, trackIndex))
        if (auto* volume = t->getVolumePlugin())
            UndoGesture::directWrite (session, [volume, gainDb] { volume->setVolumeDb (juce::jlimit (-60.0f, 12.0f, gainDb)); });
}

void setAudible (Session& session, int trackIndex, bool audible)
{
    if (auto* t = takeTrack (session, trackIndex))
        UndoGesture::directWrite (session, [t, audible] { t->setMute (! audible); });
}

} // namespace qm::takes
