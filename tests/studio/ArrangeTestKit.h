#pragma once

#include "tests/studio/StudioTestKit.h"

#include "engine/model/AudioTrack.h"
#include "engine/model/WaveAudioClip.h"
#include "song/Selection.h"
#include "studio/ArrangeLanes.h"
#include "studio/ArrangeRuler.h"
#include "studio/ArrangeView.h"

namespace qm::test
{

/** The arrange view of a real song at 1280 x 600 in a window of its own. */
class ArrangeTest : public StudioTest
{
protected:
    Selection selection;
    std::unique_ptr<ArrangeView> view;

    void show (int width = 1280, int height = 600)  { showPanel (view, width, height, *s, selection); }

    ArrangeView::Lanes& lanes()             { return view->getLanes(); }
    ArrangeView::Ruler& ruler()             { return view->getRuler(); }
    ArrangeView::TimeAxis& axis()           { return view->getTimeAxis(); }

    /** The lanes point of a song time on a track's lane, dy below the lane's top. */
    juce::Point<int> at (double seconds, int track, int dy = 40)
    {
        return { ArrangeView::headerWidth + axis().pixelOf (seconds), ArrangeView::laneHeight * track + dy };
    }

    eng::Clip& clipOf (int track, int index = 0)    { return *s->track (track)->getClips()[index]; }

    /** A press at a point, drags in two steps by (dx, dy) and a release, with the keys held. */
    void dragBy (juce::Component& c, juce::Point<int> from, int dx, int dy = 0, juce::ModifierKeys mods = {})
    {
        mouse.move (c, from, mods);
        mouse.down (c, from, mods);
        mouse.drag (c, from.translated (dx / 2, dy / 2), mods);
        mouse.drag (c, from.translated (dx, dy), mods);
        mouse.up (c, from.translated (dx, dy), mods);
    }

    /** A description dragged from another panel of the window (here: from the ruler) and dropped at a
        lanes point. */
    void dragDescription (const juce::String& text, juce::Point<int> lanesPoint)
    {
        auto& source = ruler();
        const juce::Point<int> start (500, 10);
        mouse.move (source, start);
        mouse.down (source, start);
        mouse.drag (source, start.translated (0, 6));
        host->startDragging (text, &source);
        const auto target = source.getLocalPoint (&lanes(), lanesPoint);
        mouse.drag (source, target.translated (-4, 0));
        mouse.drag (source, target);
        mouse.up (source, target);
        EXPECT_TRUE (pumpUntil ([this] { return ! host->isDragAndDropActive(); }));
    }
};

} // namespace qm::test
