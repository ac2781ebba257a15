#pragma once

#include "song/KaraokeTakes.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
/** The takes of the karaoke song page: "Your voice", the take that records next, then every take that
    holds a recording, newest first. It only paints and reports through its callbacks (a track is a
    song-track index); the view hands it the song's state on every tick.

    Declared here with its state so the view can hold it; its painting and mouse handling come with
    the takes list itself. */
class TakesPanel : public juce::Component
{
public:
    /** One painted row: a take, its number in the song's list (from 1) and whether it is the voice row. */
    struct Row : public TakeInfo
    {
        int number = 0;
        bool isVoice = false;
    };

    /** What the view hands over on each tick. */
    struct State
    {
        std::vector<TakeInfo> takes;
        int voiceTrack = -1;
        bool recording = false;
        bool hearYourself = false;
        double recordedSeconds = 0.0;
        double songLength = 1.0;
    };

    /** False, changing nothing, when the state is the one installed last. */
    bool setState (State);

    std::function<void (int track)> onEffects;
    std::function<void (int track)> onRename;
    std::function<void (int track)> onDelete;
    std::function<void (int track)> onMatch;
    std::function<void (int track, bool on)> onAudible;
    std::function<void (int track, float gainDb)> onVolume;
    std::function<void()> onVolumeDone;

private:
    std::vector<TakeInfo> takes;
    int voiceTrack = -1;
    bool recording = false;
    bool hearYourself = false;
    double recordedSeconds = 0.0;
    double songLength = 1.0;
    std::vector<Row> rows;
    juce::String signature;
    int scroll = 0;
    int dragTrack = -1;

    void showMenu (int track);
    void paintRow (juce::Graphics&, const Row&, juce::Rectangle<int>);
};
} // namespace qm
