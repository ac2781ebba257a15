/*
 * Drives the lanes of the arrange view with simulated mouse and key input and checks the clips,
 * the selection, the undo steps and the time axis that result. The pixel numbers rest on a shared
 * geometry: time 0 at x = 240, where the header column ends, 40 px per second at the start, and
 * lanes 84 px high. A drag edits the song while it runs, inside an open gesture that becomes one
 * undo step when it closes. Two further tests cover the grid spacing and the strip that adds a
 * track.
 */
#include "tests/studio/ArrangeTestKit.h"

#include "engine/model/AudioClipBase.h"

namespace qm::test
{
using Zone = ArrangeView::Lanes::ClipZone;

/** "Guitar" playing 4 s from 1 s, its fade-in 0.5 s (20 px at the starting 40 px/s), and "Bass" with
    a 0.75 s clip (30 px) at 1 s. */
class ArrangeLanesTest : public ArrangeTest
{
protected:
    void SetUp() override
    {
        ArrangeTest::SetUp();
        addTracks ({ "Guitar", "Bass" });
        s->moveClip (clipOf (0), 1.0, 0);
        s->setFades (clipOf (0), 0.5, 0.0);
        s->moveClip (clipOf (1), 1.0, 1);
        s->trimEnd (clipOf (1), 1.75);
        // The edits above are undoable themselves. Dropping them lets each test expect to find
        // just its own steps.
        clearUndo();
        show();
    }

    // The parts of a clip that a drag can change, in seconds. The defaulted comparison is exact,
    // so it can prove that an undo restores the very same values.
    struct Shape
    {
        double start, length, offset, fadeIn, fadeOut;
        bool operator== (const Shape&) const = default;
    };

    Shape shapeOf (eng::Clip& clip)
    {
        // A cast to a reference throws if the clip isn't an audio clip, so a wrong fixture fails
        // at once.
        auto& audio = dynamic_cast<eng::AudioClipBase&> (clip);
        const auto p = clip.getPosition();
        return { p.getStart(), p.getLength(), p.getOffset(), audio.getFadeIn(), audio.getFadeOut() };
    }

    // Focus can arrive some time after the mouse press, so a test that sends keys in the middle of
    // a drag waits for it here.
    void waitForFocus()
    {
        ASSERT_TRUE (pumpUntil ([this] { return lanes().hasKeyboardFocus (false); }));
    }
};

TEST_F (ArrangeLanesTest, ClipAtTellsWhatAPointMeans)
{
    // In pixels: left is 240 + 1 × 40 = 280, right is 240 + 5 × 40 = 440, and smallLeft is 280
    // again, one lane lower.
    const auto left = at (1.0, 0).x, right = at (5.0, 0).x, smallLeft = at (1.0, 1).x;

    struct Case
    {
        juce::Point<int> point;
        int clipTrack;
        Zone zone;
    };

    // The fade-in ends at 280 + 20 = 300, so x = 310 still grabs it and 311 moves the clip. Height
    // matters as well: down to y = 21 a point moves or fades, from 22 it selects in the body, and
    // y = 4 and y = 78 miss the clip altogether. Edges reach a little outside the clip, 2 px on
    // the left and 1 px on the right.
    const Case cases[] {
        { { left + 2, 10 }, 0, Zone::fadeIn },              // the fade-in's grab wins at the left edge
        { { left + 20 + 10, 10 }, 0, Zone::fadeIn },        // 11 px past the fade's end
        { { left + 20 + 11, 10 }, 0, Zone::move },
        { { right - 10, 10 }, 0, Zone::fadeOut },           // no fade-out: the last 10 px and 2 beyond
        { { right - 11, 10 }, 0, Zone::move },
        { { left - 2, 50 }, 0, Zone::leftEdge },
        { { left - 3, 50 }, -1, Zone::none },
        { { left + 5, 50 }, 0, Zone::leftEdge },
        { { right - 5, 50 }, 0, Zone::rightEdge },
        { { right + 1, 50 }, 0, Zone::rightEdge },
        { { right + 2, 50 }, -1, Zone::none },
        { { left + 80, 21 }, 0, Zone::move },
        { { left + 80, 22 }, 0, Zone::body },
        { { left + 80, 4 }, -1, Zone::none },
        { { left + 80, 78 }, -1, Zone::none },
        { { smallLeft + 15, 84 + 10 }, 1, Zone::move },     // 30 px: no fade zones
        { { smallLeft + 2, 84 + 10 }, 1, Zone::leftEdge },
        { { smallLeft + 27, 84 + 10 }, 1, Zone::rightEdge },
        { { 500, 84 * 2 + 40 }, -1, Zone::none },           // below the last lane
    };

    for (const auto& c : cases)
    {
        const auto hit = lanes().clipAt (c.point);
        EXPECT_EQ (hit.zone, c.zone) << c.point.toString();
        EXPECT_EQ (hit.clip, c.clipTrack < 0 ? nullptr : &clipOf (c.clipTrack)) << c.point.toString();
    }

    // A clip at 0 starts under the header column's edge: the column is never a clip.
    s->moveClip (clipOf (0), 0.0, 0);
    // With the clip's edge at x = 240, this point is 2 px outside it, which was still a grab for
    // the clip at 1 s. Here the header column takes precedence.
    EXPECT_EQ (lanes().clipAt ({ 238, 50 }).clip, nullptr);
    EXPECT_EQ (lanes().clipAt ({ 241, 50 }).zone, Zone::leftEdge);

    selection.selectTrack (1);
    mouse.click (lanes(), { 230, 84 * 2 + 40 });
    EXPECT_EQ (selection.track, 1) << "the lanes ignore the header column";
}

TEST_F (ArrangeLanesTest, EveryDragIsOneNamedStepThatOneUndoTakesBackExactly)
{
    s->snapMode = GridMode::beat;   // 0.5 s
    const auto original = shapeOf (clipOf (0));
    const auto left = at (1.0, 0).x, right = at (5.0, 0).x;
    const juce::ModifierKeys none, alt (juce::ModifierKeys::altModifier), shift (juce::ModifierKeys::shiftModifier),
        ctrlAlt (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier);

    struct Case
    {
        const char* what;
        juce::Point<int> from;
        // Horizontal travel in pixels. A move adds it to the clip's start, whereas a trim or fade
        // puts the edge at the pointer's final position, so there the offset of the grab counts
        // too.
        int dx;
        juce::ModifierKeys mods;
        const char* step;
        Shape expected;
    };

    // Moves: 30 px is 0.75 s, giving 1.75 s, which snaps to 2.0 or stays with Alt; with Shift, 220
    // px count as 22, giving 1.55 s, which snaps to 1.5. Trims: the pointer ends 3 + 30 = 33 px
    // inside the left edge, at 1.825 s, and the offset grows by what the length loses. Fades: 25 +
    // 13 = 38 px makes 0.95 s, and 5 + 35 = 40 px makes 1.0 s.
    const Case cases[] {
        { "move snaps", { left + 100, 10 }, 30, none, "Move recording", { 2.0, 4.0, 0.0, 0.5, 0.0 } },
        { "Shift moves a tenth", { left + 100, 10 }, 220, shift, "Move recording", { 1.5, 4.0, 0.0, 0.5, 0.0 } },
        { "Alt moves freely", { left + 100, 10 }, 30, alt, "Move recording", { 1.75, 4.0, 0.0, 0.5, 0.0 } },
        { "left edge snaps", { left + 3, 50 }, 30, none, "Trim recording", { 2.0, 3.0, 1.0, 0.5, 0.0 } },
        { "Alt trims freely", { left + 3, 50 }, 30, alt, "Trim recording", { 1.825, 3.175, 0.825, 0.5, 0.0 } },
        { "right edge snaps", { right - 3, 50 }, -30, none, "Trim recording", { 1.0, 3.0, 0.0, 0.5, 0.0 } },
        { "fade-in is never snapped", { left + 25, 10 }, 13, none, "Fade", { 1.0, 4.0, 0.0, 0.95, 0.0 } },
        { "fade-out is never snapped", { right - 5, 10 }, -35, none, "Fade", { 1.0, 4.0, 0.0, 0.5, 1.0 } },
    };

    // Each pass undoes its own drag, so every case starts from the original clip. The result is
    // compared with a tolerance because it comes from pixel arithmetic; the undone state must
    // match exactly.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dragBy (lanes(), c.from, c.dx, 0, c.mods);
        const auto shape = shapeOf (clipOf (0));
        EXPECT_NEAR (shape.start, c.expected.start, 1.0e-9);
        EXPECT_NEAR (shape.length, c.expected.length, 1.0e-9);
        EXPECT_NEAR (shape.offset, c.expected.offset, 1.0e-9);
        EXPECT_NEAR (shape.fadeIn, c.expected.fadeIn, 1.0e-9);
        EXPECT_NEAR (shape.fadeOut, c.expected.fadeOut, 1.0e-9);
        // A single name in the list shows that the whole drag was recorded as one step.
        EXPECT_EQ (undoNames (*s), juce::StringArray (c.step));
        EXPECT_FALSE (s->isGestureOpen());

        s->undo();
        EXPECT_TRUE (shapeOf (clipOf (0)) == original);
        EXPECT_FALSE (s->canUndo());
        clearUndo();
    }

    // Ctrl+Alt copies, and the copy snaps; the first clip stays.
    dragBy (lanes(), { left + 100, 10 }, 30, 0, ctrlAlt);
    ASSERT_EQ (s->track (0)->getClips().size(), 2);
    EXPECT_TRUE (shapeOf (clipOf (0)) == original);
    // The copy would start at 1.75 s and snaps to 2.0; it also becomes the selected clip.
    EXPECT_DOUBLE_EQ (clipOf (0, 1).getPosition().getStart(), 2.0);
    EXPECT_EQ (selection.clip, clipOf (0, 1).itemID);
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Duplicate"));
    s->undo();
    EXPECT_EQ (s->track (0)->getClips().size(), 1);
}

TEST_F (ArrangeLanesTest, AMoveBelowTheLastLaneStaysOnTheLastTrack)
{
    const auto id = clipOf (0).itemID;
    // From y = 10 the pointer ends at y = 346, while the second and last lane ends at 168. The
    // clip has to land on that lane's track.
    dragBy (lanes(), { at (1.0, 0).x + 100, 10 }, 0, 84 * 4);
    ASSERT_EQ (s->track (0)->getClips().size(), 0);
    ASSERT_EQ (s->track (1)->getClips().size(), 2);
    EXPECT_EQ (selection.track, 1);
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Move recording"));
    juce::ignoreUnused (id);
}

TEST_F (ArrangeLanesTest, EscapeTakesBackAMoveAndThenDropsAPart)
{
    const auto from = juce::Point<int> (at (1.0, 0).x + 100, 10);
    mouse.move (lanes(), from);
    mouse.down (lanes(), from);
    mouse.drag (lanes(), from.translated (80, 0));
    // 80 px is 2 s, and the clip has already moved from 1 s to 3 s before the button is released.
    ASSERT_DOUBLE_EQ (clipOf (0).getPosition().getStart(), 3.0);
    waitForFocus();
    EXPECT_TRUE (mouse.key (lanes(), juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_DOUBLE_EQ (clipOf (0).getPosition().getStart(), 1.0);
    EXPECT_FALSE (s->isGestureOpen());
    // The button is still held after Escape. The rest of the drag must be ignored up to the
    // release, or the clip would follow to 4 s and leave an undo step.
    mouse.drag (lanes(), from.translated (120, 0));
    mouse.up (lanes(), from.translated (120, 0));
    EXPECT_DOUBLE_EQ (clipOf (0).getPosition().getStart(), 1.0);
    EXPECT_FALSE (s->canUndo());

    // A selected part: Escape leaves the clip selected.
    dragBy (lanes(), at (2.0, 0, 50), 80);
    ASSERT_LT (selection.rangeStart, selection.rangeEnd);
    EXPECT_TRUE (mouse.key (lanes(), juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (selection.clip, clipOf (0).itemID);
    EXPECT_EQ (selection.track, 0);
    EXPECT_EQ (selection.rangeStart, selection.rangeEnd);
    // A key that changes nothing is returned as not handled, so it stays free for others.
    EXPECT_FALSE (mouse.key (lanes(), juce::KeyPress (juce::KeyPress::escapeKey))) << "nothing left for Escape";
}

TEST_F (ArrangeLanesTest, ABodyDragOfFourPixelsSelectsASnappedPartInsideTheClip)
{
    s->snapMode = GridMode::beat;
    const auto from = juce::Point<int> (at (1.0, 0).x + 89, 50);   // 3.225 s, snapping to 3.0

    dragBy (lanes(), from, 3);
    EXPECT_EQ (selection.clip, clipOf (0).itemID);
    EXPECT_EQ (selection.rangeStart, selection.rangeEnd) << "3 px selects nothing";

    // The pointer ends at 3.325 s, which is nearer to 3.5 than to 3.0, so the part runs to 3.5.
    // One pixel less of travel doesn't count as a drag at all.
    dragBy (lanes(), from, 4);
    EXPECT_DOUBLE_EQ (selection.rangeStart, 3.0);
    EXPECT_DOUBLE_EQ (selection.rangeEnd, 3.5);

    // 400 px would reach 13.225 s, but the clip ends at 1 + 4 = 5 s.
    dragBy (lanes(), from, 400);
    EXPECT_DOUBLE_EQ (selection.rangeStart, 3.0);
    EXPECT_DOUBLE_EQ (selection.rangeEnd, 5.0) << "never past the clip's end";
    // Selecting a part changes no clip and must not create an undo step.
    EXPECT_FALSE (s->canUndo());
}

TEST_F (ArrangeLanesTest, TheWheelZoomsScrollsOrScrollsTheLanes)
{
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    mouse.wheel (lanes(), { 440, 40 }, 0.5f, 0.0f, ctrl);
    EXPECT_DOUBLE_EQ (axis().pixelsPerSecond, 80.0);
    // The pointer at x = 440 is 200 px into the time area, so it stands at 5 s. At 80 px per
    // second those 200 px cover 2.5 s, so the view must start at 5 - 2.5 = 2.5 s.
    EXPECT_DOUBLE_EQ (axis().scrollSeconds, 2.5) << "the time under the pointer stays there";

    axis().scrollSeconds = 10.0;
    mouse.wheel (lanes(), { 440, 40 }, 0.5f, 0.0f, juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    // This wheel step scrolls by 150 px, which is 1.875 s at the present zoom.
    EXPECT_DOUBLE_EQ (axis().scrollSeconds, 10.0 - 150.0 / 80.0);

    // Ten lanes of 84 px give the viewport something to scroll; the tick lets the view take in the
    // new tracks first.
    addTracks ({ "A", "B", "C", "D", "E", "F", "G", "H" });
    view->tickForTesting();
    mouse.wheel (lanes(), { 440, 40 }, -0.5f);
    EXPECT_GT (view->getViewport().getViewPositionY(), 0);
    EXPECT_DOUBLE_EQ (axis().scrollSeconds, 10.0 - 150.0 / 80.0);
    EXPECT_DOUBLE_EQ (axis().pixelsPerSecond, 80.0);
}

TEST_F (ArrangeLanesTest, ARightClickSelectsAndAsksForTheMenuAndADoubleClickSeeks)
{
    struct Menu
    {
        eng::Clip* clip;
        int track;
        double time;
    };

    std::vector<Menu> menus;
    view->onClipMenu = [&menus] (eng::Clip* clip, int track, double time) { menus.push_back ({ clip, track, time }); };
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

    // The points are on the clip, in lane 1 after its clip has ended, and at the height of a lane
    // 3 that doesn't exist, as there are just two tracks. The callback still gets that lane
    // number, so a handler must not take it for a valid track.
    for (const auto& point : { at (2.0, 0), at (10.0, 1), at (10.0, 3) })
    {
        mouse.move (lanes(), point);
        mouse.down (lanes(), point, right);
        mouse.up (lanes(), point);
    }

    ASSERT_EQ (menus.size(), 3u);
    EXPECT_EQ (menus[0].clip, &clipOf (0));
    EXPECT_DOUBLE_EQ (menus[0].time, 2.0);
    EXPECT_EQ (menus[1].clip, nullptr);
    EXPECT_EQ (menus[1].track, 1);
    EXPECT_EQ (menus[2].track, 3);
    EXPECT_EQ (selection.track, -1) << "below the last lane nothing stays selected";
    EXPECT_FALSE (s->canUndo());

    // The header's menu arrives through the same callback, with its track and no clip.
    view->header (1)->onMenu (1);
    EXPECT_EQ (menus.back().clip, nullptr);
    EXPECT_EQ (menus.back().track, 1);

    mouse.doubleClick (lanes(), at (3.0, 0));
    // Playback goes to the clip's start at 1 s, not to the 3 s under the pointer.
    EXPECT_DOUBLE_EQ (s->position(), 1.0);
}

TEST_F (ArrangeLanesTest, ADragWhoseReleaseNeverComesLeavesNoGestureOpen)
{
    // A modal window comes up mid-drag and the release goes there: by the next tick the step is closed.
    const auto from = juce::Point<int> (at (1.0, 0).x + 100, 10);
    mouse.move (lanes(), from);
    mouse.down (lanes(), from);
    mouse.drag (lanes(), from.translated (80, 0));
    ASSERT_TRUE (s->isGestureOpen());
    // A tick must not close a gesture while the button is down, or a slow drag would break into
    // several steps.
    view->tickForTesting();
    EXPECT_TRUE (s->isGestureOpen()) << "still held";

    {
        juce::AlertWindow alert ("Notice", "Something happened.", juce::MessageBoxIconType::NoIcon);
        alert.addToDesktop (0);
        alert.setVisible (true);
        alert.enterModalState();
        // The alert receives the release, so the lanes get no mouse-up and the tick has to notice
        // that the drag is over.
        mouse.up (alert, { 5, 5 });
        view->tickForTesting();
        EXPECT_FALSE (s->isGestureOpen());
        alert.exitModalState (0);
    }

    // Unlike Escape, a lost release keeps the move as a normal step.
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Move recording"));
    // Puts the clip back at 1 s, so that the same starting point hits it in the second half.
    s->undo();

    // The view going mid-drag ends the step too.
    mouse.move (lanes(), from);
    mouse.down (lanes(), from);
    mouse.drag (lanes(), from.translated (80, 0));
    ASSERT_TRUE (s->isGestureOpen());
    // From here on the song outlives its view, so the checks below go through the song alone.
    host.reset();
    view.reset();
    EXPECT_FALSE (s->isGestureOpen());
    ASSERT_TRUE (s->canUndo());
    s->undo();
    EXPECT_DOUBLE_EQ (clipOf (0).getPosition().getStart(), 1.0);
}

TEST (GridStep, LinesLieAtLeastTenPixelsApart)
{
    // The step is the smallest allowed one that covers 10 px: a quarter, a half or a whole beat,
    // then a bar, doubled as often as needed. At 40 px per beat a quarter is exactly 10 px; at
    // 39.9 it is 9.975, so a half is used. At 9.9 the step goes from one beat straight to a bar of
    // 4, skipping 2 beats. With 3 beats per bar at 1 px, 3 and 6 are too narrow, so it becomes 12.
    const std::tuple<double, int, double> cases[] {
        { 40.0, 4, 0.25 }, { 39.9, 4, 0.5 }, { 20.0, 4, 0.5 }, { 10.0, 4, 1.0 }, { 9.9, 4, 4.0 },
        { 2.5, 4, 4.0 }, { 2.4, 4, 8.0 }, { 1.0, 4, 16.0 }, { 1.0, 3, 12.0 }, { 0.1, 4, 128.0 },
    };

    for (const auto& [pixelsPerBeat, beatsPerBar, expected] : cases)
        EXPECT_DOUBLE_EQ (gridStepBeats (pixelsPerBeat, beatsPerBar), expected) << pixelsPerBeat << " " << beatsPerBar;
}

TEST_F (ArrangeTest, TheAddStripComesWithTheFirstTrackAndAddsOneStep)
{
    show();
    EXPECT_TRUE (lanes().addStripBounds().isEmpty());

    addTracks ({ "Guitar" });
    view->tickForTesting();
    const auto strip = lanes().addStripBounds();
    // One lane down plus a 14 px gap, and 10 px in from both the header column and the right edge.
    EXPECT_EQ (strip, juce::Rectangle<int> (250, 84 + 14, lanes().getWidth() - 260, 44));

    // Puts a step just before the click, so that the undo below shows whether adding a track was
    // merged into it.
    s->renameTrack (0, "Lead");
    mouse.click (lanes(), strip.getCentre());
    ASSERT_EQ (s->trackCount(), 2);
    EXPECT_EQ (s->track (1)->getName(), "Track 2");
    EXPECT_EQ (selection.track, 1);
    // The newest step comes first.
    EXPECT_EQ (undoNames (*s), juce::StringArray ({ "Add track", "Rename track" }));

    s->undo();
    EXPECT_EQ (s->trackCount(), 1);
    EXPECT_EQ (s->track (0)->getName(), "Lead") << "the new track was a step of its own";

    startRecording();
    // Counted once recording runs, so the comparison covers just what addTrack does.
    const auto recordingTracks = s->trackCount();
    view->addTrack();
    EXPECT_EQ (s->trackCount(), recordingTracks) << "no track is added while recording";
}

} // namespace qm::test
