#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace qm
{

class Session;

/** One take of a karaoke song, as the takes panel lists it. */
struct TakeInfo
{
    int track = -1;             // song-track index
    juce::String name;          // what the list shows
    double start = 0.0;         // seconds: the earliest clip start, 0 without clips
    double end = 0.0;           // seconds: the latest clip end, never below 0
    bool audible = true;        // the track's own mute flag is off
    float volumeDb = 0.0f;      // 0 without a volume plug-in
    int effectCount = 0;        // user effects on the track's chain
};

} // namespace qm

/** In a karaoke song every take of the singer is a track of its own: "Your vocal", then tracks named
    "Your vocal - " followed by the take's name. These functions read and change those tracks on the
    message thread; none begins an undo step of its own. */
namespace qm::takes
{

/** The track that setting up a karaoke song makes for the first take. */
extern const juce::String firstTakeName;
/** What the names of the other take tracks start with. */
extern const juce::String takeNamePrefix;

/** "Your vocal", or a name that starts with "Your vocal - " (letter case counts). */
bool isTakeName (const juce::String& trackName);

/** The take tracks in song-track order. */
std::vector<TakeInfo> list (const Session&);

/** The track to record the next take into, armed alone on the previous take's input: the last take
    when it holds nothing yet, otherwise a new track with the effects of copyEffectsFrom (or the
    "Karaoke Voice" chain when that is -1 or cannot be copied). -1 while recording or when no track
    can be made. */
int add (Session&, int copyEffectsFrom);

/** Gives a take the name "Your vocal - " followed by the cleaned name (at most 60 characters); false
    for an empty name, a track that is no take, or while recording. */
bool rename (Session&, int track, const juce::String& newName);

/** The take's fader, clamped to -60..12 dB. */
void setVolume (Session&, int track, float gainDb);

void setAudible (Session&, int track, bool audible);

} // namespace qm::takes
