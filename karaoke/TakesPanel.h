#pragma once

#include "look/Picture.h"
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
    /** Called at the mouse-up that ends a press on a volume bar. */
    std::function<void()> onVolumeDone;

    /** The rows as painted, top to bottom. */
    const std::vector<Row>& getRows() const noexcept    { return rows; }
    /** Pixels scrolled down. */
    int getScroll() const noexcept                      { return scroll; }

    /** What the heading counts: "1 recording", "3 recordings". */
    juce::String countText() const;
    /** The line under a row's name. */
    juce::String statusText (const Row&) const;
    /** A level as its bar shows it: "-6 dB", "0 dB", "+3 dB". */
    static juce::String levelText (float gainDb);
    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    std::vector<TakeInfo> takes;
    int voiceTrack = -1;
    bool recording = false;
    bool hearYourself = false;
    double recordedSeconds = 0.0;
    double songLength = 1.0;
    std::vector<Row> rows;
    juce::String signature, shownTime;
    int scroll = 0;
    int dragTrack = -1;
    /** The card under the rows, drawn once per size: its outline and gradient over the whole panel
        were a third of a full repaint. */
    Picture card;

    /** Where row i lies, scrolled. */
    juce::Rectangle<int> rowBounds (int i) const;
    /** Where a row's status line sits: "Recording  0:12" while a take runs. */
    static juce::Rectangle<int> statusArea (juce::Rectangle<int> row);
    juce::Rectangle<int> listArea() const;
    int maxScroll() const;
    /** The row under the point, or null. */
    const Row* rowAt (juce::Point<int>) const;
    /** Sets the dragged take's level from the mouse's x. */
    void dragVolume (int mouseX);
    void showMenu (int track);
    void paintRow (juce::Graphics&, const Row&, juce::Rectangle<int>);
};
} // namespace qm
