#pragma once

#include "studio/ArrangeView.h"

namespace qm
{
/** The time ruler over the lanes: bars and beats, the song's markers as flags, the loop range on a
    strip along the bottom with the punch lines, and the playhead's head. A click or drag moves the
    playhead; a drag on the bottom strip sets the loop range; markers are renamed and deleted here.
    Reads the arrange view's time axis. Message thread only. */
class ArrangeView::Ruler : public juce::Component
{
public:
    Ruler (Session&, const TimeAxis&);

    /** The marker whose flag is under the point (the later one where flags overlap), or -1. */
    int markerAt (juce::Point<int>) const;
    /** Asks for a new name for a marker. */
    void renameMarker (int index);

    /** The marker menu as it would open now. */
    juce::PopupMenu markerMenu (int index);

    static constexpr int loopStripHeight = 6;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    Session& session;
    const TimeAxis& axis;
    bool loopDrag = false;

    double timeAt (int x) const     { return axis.timeAt (juce::jmax (0, x)); }
    void paintBarsAndBeats (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Ruler)
};
} // namespace qm
