#pragma once

#include "karaoke/KaraokeView.h"

namespace qm
{
/** The big lyrics of the song page: the line being sung in the middle, filling from left to right as
    the song plays, the line just sung above it and the next two below; a countdown or "Get ready"
    before the first line, and a sentence while there are none. It moves on a whole line at a time and
    draws every frame from its three members, which the view sets before each repaint. */
class KaraokeView::LyricsView : public juce::Component
{
public:
    LyricsView();

    /** Shown while there are no lines. */
    juce::String emptyText;
    /** Sorted by time; owned by the view, null until the view first sets it. */
    const std::vector<LyricLine>* lines = nullptr;
    /** The playback position in seconds. */
    double time = 0.0;

    /** Sets the time and repaints what it moves: within a line only the line being sung, all of the
        view when the line changes or when told that the lines themselves did. */
    void moveTo (double newTime, bool linesChanged);

    void paint (juce::Graphics&) override;

    /** The row height for a view of that height: a fifth of it, kept within 44 to 90 px. */
    static int rowHeight (int viewHeight);
    /** The current line's font size and the other rows' for a row height. */
    static float currentFontSize (int rowHeight);
    static float otherFontSize (int rowHeight);

private:
    void paintLines (juce::Graphics&, const std::vector<LyricLine>&);
    void paintEmpty (juce::Graphics&);

    /** The line being sung as a path and as pictures: its blurred glow and the line filled as sung
        and as still to sing. Blurring and filling it were most of a frame's work, so all are kept
        until the text or where it sits changes. */
    struct CurrentLine
    {
        juce::String text;
        juce::Rectangle<int> area;
        float fontSize = 0.0f;
        juce::Path path;
        juce::Image glow;
        juce::Point<int> glowOrigin;
        Picture sung, unsung;
    };

    const CurrentLine& currentLine (juce::Graphics& target, const juce::String& text, juce::Rectangle<int> area, float fontSize);

    CurrentLine cachedLine;
    int shownLine = -1;

    JUCE_DECLARE_NON_COPYABLE (LyricsView)
};
} // namespace qm
