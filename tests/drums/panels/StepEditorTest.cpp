/*
 * Drives the step editor and its grid with mouse events, button clicks and hand-made timer ticks,
 * and compares what they leave in the song and on screen. Most tests make an editor, put a pattern
 * clip on a drum track, select it and clear the undo list, then act and read the pattern back from
 * the clip together with the undo names, newest first. Buttons and the length box report their
 * changes through the message loop, so it has to be pumped before the result is read. Drawing
 * tests compare single pixels and rely on the fixed editor size.
 */
#include "tests/drums/panels/DrumUiTestKit.h"

#include "drums/panels/StepEditor.h"
#include "look/Palette.h"

using namespace qm;
using qm::test::choose;
using qm::test::menuTexts;
namespace lanes = qm::drums::lanes;

namespace
{
class StepEditorTest : public qm::test::DrumUiTest
{
protected:
    // Held by pointer so that a test can destroy the editor in the middle of a drag or while a
    // menu made from it is still around.
    std::unique_ptr<StepEditor> editor;
    // The first two count the editor's callbacks. The third spaces out the clips that showClip
    // places itself.
    int patternSelected = 0, addDrumTrack = 0, shownClips = 0;

    /** 520 px wide: the grid's view is 400 px. 300 px high: rows of 22 px. */
    void makeEditor (bool showing = true, int width = 520)
    {
        editor = std::make_unique<StepEditor> (*s, selection);
        editor->onPatternSelected = [this] { ++patternSelected; };
        editor->onAddDrumTrack = [this] { ++addDrumTrack; };
        editor->setSize (width, 300);

        if (showing)
            show();
    }

    void show()
    {
        // A component counts as showing only when it is visible and has a window, and the editor's
        // tick does nothing until then.
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    // Calls the timer's callback directly, so an update happens at a known point of the test and
    // not after a wait.
    void tick()                     { editor->timerCallback(); }
    StepGrid& grid()                { return editor->getGridForTesting(); }

    /** A drum clip of the pattern, selected and shown; each after the last unless placed. */
    eng::Clip* showClip (const DrumPattern& pattern, std::optional<double> start = {})
    {
        // Clips start 40 s apart, and the longest pattern used here, 8 bars of 4/4, lasts 16 s, so
        // they never overlap. The count goes up even when a start is given, because the argument
        // of value_or is evaluated either way.
        auto* clip = drumClip (pattern, start.value_or (40.0 * shownClips++));
        EXPECT_NE (clip, nullptr);
        selection.selectClip (clip->itemID, s->trackIndexOf (*clip));
        editor->refresh();
        // Adding the clip left undo steps of its own. Without this they would mix with those of
        // the edit under test.
        clearUndo();
        return clip;
    }

    // Returns a copy, so a pattern read before an edit can be compared with one read after it. The
    // clip must carry a pattern.
    static DrumPattern stored (const eng::Clip& clip)   { return *Session::drumPatternOf (clip); }

    // The middle of a cell in grid coordinates. With cells of 25 px and rows of 22 px, step 2 of
    // lane 0 is at (62, 11).
    juce::Point<int> cell (int lane, int step)
    {
        const auto c = grid().cellWidth(), r = grid().rowHeight();
        return { c * step + c / 2, r * lane + r / 2 };
    }

    void clickCell (int lane, int step, juce::ModifierKeys mods = left())
    {
        press (grid(), cell (lane, step), mods);
        release (grid(), cell (lane, step));
    }

    static void clickButton (juce::Button& button)
    {
        // triggerClick only posts the click, so the button's action runs while the loop is pumped.
        button.triggerClick();
        qm::test::pumpMessageLoop (30);
    }

    /** Whether the column's background, where no cell covers it (the 2 px above the first lane's
        cells), has this colour. */
    testing::AssertionResult background (const juce::Image& image, int step, juce::Colour expected)
    {
        return qm::test::pixelIs (image, grid().cellWidth() * step + grid().cellWidth() / 2, 0, expected);
    }
};
} // namespace

TEST_F (StepEditorTest, StepButtonsFollowTheMeter)
{
    makeEditor();
    // A button is lit when steps per beat times the beat unit gives its note value: 2 x 8 and 4 x
    // 4 are sixteenths, 8 x 4 is thirty-seconds. At 2 steps in 4/4 the product is 8, so neither is
    // lit.
    const struct { int beats, unit, steps; bool sixteenLit, thirtyTwoLit; int afterSixteen, afterThirtyTwo; } cases[] = {
        { 6, 8, 2, true, false, 2, 4 },
        { 4, 4, 4, true, false, 4, 8 },
        { 4, 4, 2, false, false, 4, 8 },
        { 4, 4, 8, false, true, 4, 8 },
    };

    for (const auto& c : cases)
    {
        auto* clip = showClip (DrumPattern (c.beats, c.steps, 1, c.unit));
        auto& sixteen = editor->getStepButtonForTesting (false);
        auto& thirtyTwo = editor->getStepButtonForTesting (true);

        EXPECT_EQ (sixteen.getToggleState(), c.sixteenLit) << c.beats << "/" << c.unit << " at " << c.steps;
        EXPECT_EQ (thirtyTwo.getToggleState(), c.thirtyTwoLit) << c.beats << "/" << c.unit << " at " << c.steps;

        clickButton (sixteen);
        EXPECT_EQ (stored (*clip).stepsPerBeat, c.afterSixteen);
        EXPECT_TRUE (sixteen.getToggleState());
        clickButton (thirtyTwo);
        EXPECT_EQ (stored (*clip).stepsPerBeat, c.afterThirtyTwo);
        EXPECT_TRUE (thirtyTwo.getToggleState());
        EXPECT_FALSE (sixteen.getToggleState());
        // A pattern already in sixteenths isn't changed by the first click, so only the second
        // leaves a step. From 2 or 8 steps in 4/4 both clicks change it.
        EXPECT_EQ (undoNames (*s).size(), c.steps == c.afterSixteen ? 1 : 2) << "a click that changes nothing leaves no step";
        EXPECT_EQ (undoNames (*s)[0], "Steps");
    }
}

TEST_F (StepEditorTest, LengthBoxKeepsAnOddLengthAndChangesTheLength)
{
    makeEditor();
    auto& box = editor->getLengthBoxForTesting();
    EXPECT_EQ (box.getNumItems(), 4);
    EXPECT_EQ (box.getItemText (0), "1 bar");
    EXPECT_EQ (box.getItemText (3), "8 bars");

    showClip (DrumPattern (4, 4, 3));
    // The id of an item is its number of bars. Three bars isn't among the four fixed lengths, so
    // the box gains an item to be able to show it.
    EXPECT_EQ (box.getSelectedId(), 3);
    EXPECT_EQ (box.getText(), "3 bars");

    auto* clip = showClip (DrumPattern (4, 4, 1));
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_EQ (box.getNumItems(), 5) << "the item stays";

    box.setSelectedId (2);      // as a choice in the box
    // The box reports the choice asynchronously, so the clip changes only while the loop runs.
    qm::test::pumpMessageLoop (30);
    EXPECT_EQ (stored (*clip).bars, 2);
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Pattern length"));
}

TEST_F (StepEditorTest, ASwingDragIsOneStepFeel)
{
    makeEditor();
    auto* clip = showClip (DrumPattern());
    auto& swing = editor->getSliderForTesting (false);
    EXPECT_EQ (swing.getValue(), 0.0);

    // Builds the events by hand because slider positions are fractions of a pixel, which the
    // whole-pixel helper can't carry. The press point stays at value 0 for the whole drag, as in a
    // real one.
    auto at = [&swing] (double value, juce::ModifierKeys mods)
    {
        const juce::Point<float> p (swing.getPositionOfValue (value), (float) swing.getHeight() / 2.0f);
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &swing, &swing, now, { swing.getPositionOfValue (0.0), p.y }, now, 1, value != 0.0);
    };

    auto& asComponent = static_cast<juce::Component&> (swing);
    asComponent.mouseDown (at (0.0, left()));
    for (const auto value : { 20.0, 45.0, 60.0 })
        asComponent.mouseDrag (at (value, left()));
    asComponent.mouseUp (at (60.0, {}));

    // The slider counts in percent and the pattern in fractions: 60 is stored as 0.6. The three
    // moves leave a single "Feel" step between them.
    EXPECT_FLOAT_EQ (stored (*clip).swing, 0.6f);
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Feel"));
    EXPECT_EQ (swing.getValue(), 60.0);

    // A change outside a drag is a step of its own.
    editor->getSliderForTesting (true).setValue (25.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (stored (*clip).humanize, 0.25f);
    EXPECT_EQ (undoNames (*s), juce::StringArray ({ "Edit drum pattern", "Feel" }));
}

TEST_F (StepEditorTest, APaintStrokeIsOneStepAndKeepsItsLane)
{
    makeEditor();
    DrumPattern start;
    start.setVelocity (lanes::snare, 4, 44);
    start.setVelocity (lanes::snare, 5, 100);
    auto* clip = showClip (start);
    // A second clip on the same track, which drumClip doesn't select. It lies clear of the first,
    // which ends at 2 s.
    auto* other = drumClip (DrumPattern(), 20.0);
    clearUndo();
    // The 400 px view holds 16 steps, so 25 px each.
    ASSERT_EQ (grid().cellWidth(), 25);

    // Add along the snare: step 1 is jumped over, a move onto the kick row stays on the snare.
    press (grid(), cell (lanes::snare, 0));
    EXPECT_TRUE (grid().isPainting());
    selection.selectClip (other->itemID, 0);        // the stroke stays on its clip
    // One event jumps from step 0 to step 2. Only cells the mouse is reported in are painted, so
    // step 1 stays empty.
    drag (grid(), cell (lanes::snare, 0), cell (lanes::snare, 2));
    drag (grid(), cell (lanes::snare, 0), cell (lanes::kick, 4));
    drag (grid(), cell (lanes::snare, 0), cell (lanes::openHat, 5));
    release (grid(), cell (lanes::openHat, 5), cell (lanes::snare, 0));
    EXPECT_FALSE (grid().isPainting());

    const auto added = stored (*clip);
    // The stroke also lifts the quiet hit of 44 on step 4 to 100. The kick and open hat rows it
    // strayed over stay empty.
    const struct { int lane, step, velocity; } expected[] = {
        { lanes::snare, 0, 100 }, { lanes::snare, 1, 0 }, { lanes::snare, 2, 100 }, { lanes::snare, 3, 0 },
        { lanes::snare, 4, 100 }, { lanes::snare, 5, 100 }, { lanes::kick, 4, 0 }, { lanes::openHat, 5, 0 },
    };
    for (const auto& e : expected)
        EXPECT_EQ (added.velocity (e.lane, e.step), e.velocity) << e.lane << ", " << e.step;
    EXPECT_TRUE (stored (*other).isEmpty());
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Add drum hits"));

    // A click on a hit erases along the lane.
    selection.selectClip (clip->itemID, 0);
    // The pressed cell decides the kind of stroke. Step 2 holds a hit, so the stroke removes hits,
    // and the ones on steps 4 and 5 go as the mouse passes.
    press (grid(), cell (lanes::snare, 2));
    drag (grid(), cell (lanes::snare, 2), cell (lanes::snare, 4));
    drag (grid(), cell (lanes::snare, 2), cell (lanes::snare, 5));
    release (grid(), cell (lanes::snare, 5), cell (lanes::snare, 2));
    EXPECT_EQ (stored (*clip).velocity (lanes::snare, 0), 100);
    for (const auto step : { 2, 4, 5 })
        EXPECT_EQ (stored (*clip).velocity (lanes::snare, step), 0) << step;
    EXPECT_EQ (undoNames (*s), juce::StringArray ({ "Remove drum hits", "Add drum hits" }));

    s->undo();
    s->undo();
    // The undo went straight to the song, so the grid has to read the clip again before it can
    // show the old pattern, with the 44 back on step 4.
    editor->refresh();
    EXPECT_EQ (stored (*clip), start);
    EXPECT_EQ (*grid().getPattern(), start);
}

// The editor (its grid and sliders with it) may go mid-drag, when its tab or window closes: the
// stroke or feel drag still ends as one step, so undo works and takes it back.
TEST_F (StepEditorTest, AnEditorGoneMidDragLeavesNoGestureOpen)
{
    // The functions look up the editor when they run, since each pass of the loop makes a new one.
    // Neither sends a mouse-up.
    const std::function<void()> drags[] = {
        [this]
        {
            press (grid(), cell (lanes::kick, 0));
            drag (grid(), cell (lanes::kick, 0), cell (lanes::kick, 3));
        },
        [this]
        {
            auto& swing = editor->getSliderForTesting (false);
            const auto y = swing.getHeight() / 2;
            const juce::Point<int> from ((int) swing.getPositionOfValue (0.0), y), to ((int) swing.getPositionOfValue (40.0), y);
            press (swing, from);
            drag (swing, from, to);
        },
    };

    for (const auto& startDrag : drags)
    {
        makeEditor();
        auto* clip = showClip (DrumPattern());
        startDrag();
        // The drag must have reached the clip already, or the undo below would have nothing to
        // take back and would prove nothing.
        ASSERT_NE (stored (*clip), DrumPattern());

        // Destroying the editor has to close the open undo step, as no mouse-up will come to do
        // it.
        editor.reset();
        ASSERT_EQ (undoNames (*s).size(), 1);
        s->undo();
        EXPECT_EQ (stored (*clip), DrumPattern());
        EXPECT_TRUE (s->canRedo());
    }
}

TEST_F (StepEditorTest, ShiftClickCyclesTheVelocityOneStepEach)
{
    makeEditor();
    auto* clip = showClip (DrumPattern());

    // The levels go 44, 72, 100, 124 and back to 44. A velocity in between counts as the level of
    // its range: 1 acts like 44 and goes to 72, 99 acts like 72 and goes to 100, and 120 already
    // acts like 124.
    const struct { int from, to; } cycle[] = { { 124, 44 }, { 44, 72 }, { 72, 100 }, { 100, 124 }, { 120, 44 }, { 1, 72 }, { 99, 100 } };

    for (const auto& c : cycle)
    {
        auto pattern = stored (*clip);
        pattern.setVelocity (lanes::closedHat, 3, c.from);
        ASSERT_TRUE (s->setDrumPattern (*clip, pattern));
        // The velocity was set behind the editor's back, so the grid must reload it before the
        // click. Clearing the undo list then leaves only the click's step.
        editor->refresh();
        clearUndo();

        clickCell (lanes::closedHat, 3, shift());
        EXPECT_EQ (stored (*clip).velocity (lanes::closedHat, 3), c.to) << c.from;
        EXPECT_EQ (undoNames (*s), juce::StringArray ("Edit drum pattern")) << c.from;
    }

    // On an empty cell it starts an adding stroke.
    clickCell (lanes::closedHat, 7, shift());
    EXPECT_EQ (stored (*clip).velocity (lanes::closedHat, 7), 100);
    EXPECT_EQ (undoNames (*s)[0], "Add drum hits");
}

TEST_F (StepEditorTest, VelocityMenuTicksTheVelocityAndOffClearsTheCell)
{
    makeEditor();
    DrumPattern pattern;
    pattern.setVelocity (lanes::snare, 6, 72);
    auto* clip = showClip (pattern);

    const auto menu = grid().velocityMenu (lanes::snare, 6);
    // The stored 72 is the level called "Soft", so that entry has the tick.
    EXPECT_EQ (menuTexts (menu), juce::StringArray ({ "# Snare", "  Accent", "  Normal", "* Soft", "  Ghost", "  Off" }));
    choose (menu, "Off");
    EXPECT_EQ (stored (*clip).velocity (lanes::snare, 6), 0);
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Edit drum pattern"));

    // The cell is empty by now, so this also shows that the menu can set a hit where there is
    // none.
    choose (grid().velocityMenu (lanes::snare, 6), "Accent");
    EXPECT_EQ (stored (*clip).velocity (lanes::snare, 6), 124);

    // A right-click opens the menu and changes nothing by itself.
    press (grid(), cell (lanes::snare, 6), right());
    EXPECT_EQ (stored (*clip).velocity (lanes::snare, 6), 124);
    EXPECT_FALSE (grid().isPainting());
    juce::PopupMenu::dismissAllActiveMenus();

    // The song window closed while the menu was open: its choice does nothing.
    const auto late = grid().velocityMenu (lanes::snare, 6);
    editor.reset();
    choose (late, "Ghost");
    EXPECT_EQ (stored (*clip).velocity (lanes::snare, 6), 124);
}

TEST_F (StepEditorTest, LaneNamesAndNewHitsSoundOnTheKit)
{
    makeEditor();
    showClip (DrumPattern());
    auto* kit = s->drumKitOf (0);
    ASSERT_NE (kit, nullptr);
    auto& devices = engine->getDeviceManager().deviceManager;
    s->setAudioActive (true);      // as the song window does: the song plays on the device
    qm::test::pumpMessageLoop (50);

    // Pumps the device once and lists the voices that have only just started. Voices from earlier
    // presses have moved past position 480 by then and drop out, so each call reports only new
    // sounds.
    auto soundingLanes = [&]
    {
        juce::StringArray sounding;
        EXPECT_TRUE (eng::manualDevice::pump (devices, 1));

        for (int i = 0; i < DrumKitPlayer::numVoices; ++i)
        {
            const auto& v = kit->getPlayerForTesting().getVoice (i);

            if (v.lane >= 0 && v.position <= 480)
            {
                // Turns the left and right gains into one level by their root mean square, which
                // can be compared with the gain for a velocity.
                const auto gain = std::sqrt ((v.gainLeft * v.gainLeft + v.gainRight * v.gainRight) / 2.0f);
                sounding.add (drums::laneName (v.lane) + " " + juce::String (gain, 4));
            }
        }

        return sounding;
    };

    auto gainText = [] (int velocity) { return juce::String (DrumKitPlayer::velocityGain (velocity), 4); };

    EXPECT_TRUE (soundingLanes().isEmpty());
    // The lane names belong to the editor and not to the scrolled grid, so the row is counted from
    // the top of the viewport.
    const auto snareRow = editor->getViewportForTesting().getY() + grid().rowHeight() * lanes::snare + 5;
    press (*editor, { 30, snareRow });
    // A press on a name plays at 110, unlike a newly painted hit, which sounds at its stored 100.
    EXPECT_EQ (soundingLanes(), juce::StringArray ("Snare " + gainText (110)));

    // Falls outside the names, so it must add no snare to the list read after the kick.
    press (*editor, { 97, snareRow });      // right of the names
    clickCell (lanes::kick, 2);
    EXPECT_EQ (soundingLanes(), juce::StringArray ("Kick " + gainText (100)));
    clickCell (lanes::kick, 2);             // erasing is silent
    EXPECT_TRUE (soundingLanes().isEmpty());
}

TEST_F (StepEditorTest, ThePlayColumnFollowsThePlayheadInsideTheClipAndWraps)
{
    makeEditor();
    auto* clip = showClip (DrumPattern(), 2.0);     // one bar of 16 steps, 2 s long
    clip->setEnd (10.0, false);                      // played four times

    const auto idle = qm::test::snapshot (grid());
    s->play();
    ASSERT_TRUE (s->isPlaying());

    // The step is the time since the clip's start, wrapped at 2 s and divided by 0.125 s. At 4.25
    // s that is 2.25, wrapped to 0.25, so step 2. The clip's end at 10 s is already outside. The
    // last case leaves column 8 lit for the picture below.
    const struct { double time; int step; } cases[] = {
        { 1.9, -1 }, { 2.0, 0 }, { 2.0 + 5 * 0.125, 5 }, { 4.25, 2 }, { 9.99, 15 }, { 10.0, -1 }, { 3.0, 8 },
    };

    for (const auto& c : cases)
    {
        s->setPosition (c.time);
        tick();
        EXPECT_EQ (grid().playStep, c.step) << c.time;
    }

    // A pink wash over the playing column only.
    const auto playing = qm::test::snapshot (grid());
    EXPECT_TRUE (background (playing, 8, palette::raised.overlaidWith (palette::pink.withAlpha (0.12f))));
    EXPECT_TRUE (background (playing, 7, palette::panel));
    // Step 8 lies in a lighter beat and step 7 in a darker one, so the two plain backgrounds
    // differ. The idle picture shows column 8 without the wash.
    EXPECT_TRUE (background (idle, 8, palette::raised));

    s->stop();
    tick();
    EXPECT_EQ (grid().playStep, -1);
}

TEST_F (StepEditorTest, TheTickFollowsTheSelectionOnlyWhileShowingAndNotPainting)
{
    makeEditor (false);
    // The pattern clips cover 0 to 2 s and 4 to 8 s of track 0. The plain clips, one on each
    // track, carry no pattern and must never be shown.
    auto* first = drumClip (DrumPattern (4, 4, 1), 0.0);
    auto* second = drumClip (DrumPattern (4, 4, 2), 4.0);
    s->addTrack ("Vocal", false);
    auto plain = s->track (1)->insertMIDIClip ("Plain", { 0.0, 2.0 });
    auto plainOnDrums = s->track (0)->insertMIDIClip ("Plain", { 10.0, 12.0 });

    // Hidden: nothing happens, however the selection changes.
    selection.selectClip (first->itemID, 0);
    tick();
    EXPECT_FALSE (grid().getPattern().has_value());
    EXPECT_EQ (patternSelected, 0);

    show();
    tick();
    EXPECT_EQ (grid().getPattern(), stored (*first));
    EXPECT_EQ (patternSelected, 1);
    tick();
    // A tick with the same clip still selected reports nothing new.
    EXPECT_EQ (patternSelected, 1);

    // During a stroke the grid stays on the stroke's clip.
    press (grid(), cell (lanes::kick, 1));
    selection.selectClip (second->itemID, 0);
    tick();
    EXPECT_EQ (grid().getPattern()->bars, 1);
    EXPECT_EQ (patternSelected, 1);
    release (grid(), cell (lanes::kick, 1));
    // The selection made during the stroke takes effect only at the first tick after the release.
    tick();
    EXPECT_EQ (grid().getPattern(), stored (*second));
    EXPECT_EQ (patternSelected, 2);

    // A clip that carries no pattern: the selected drum track's clip under the playhead, else its first.
    const struct { int track; eng::EditItemID clip; double playhead; eng::Clip* shown; } cases[] = {
        { 1, plain->itemID, 0.0, nullptr },
        { 1, {}, 0.0, nullptr },
        { 0, plainOnDrums->itemID, 5.0, second },
        { 0, plainOnDrums->itemID, 10.5, first },
        { 0, {}, 1.0, first },
        { 0, {}, 20.0, first },
    };

    for (const auto& c : cases)
    {
        s->setPosition (c.playhead);
        selection.selectClip (c.clip, c.track);
        tick();
        EXPECT_EQ (editor->currentClip(), c.shown) << c.playhead;
        EXPECT_EQ (grid().getPattern().has_value(), c.shown != nullptr) << c.playhead;
    }

    EXPECT_EQ (patternSelected, 2) << "only a selected clip counts";

    // An undo elsewhere is picked up.
    selection.selectClip (first->itemID, 0);
    tick();
    clickCell (lanes::ride, 0);
    // Undoes the hit in the song without telling the editor, so only the next tick can bring the
    // grid up to date.
    s->undo();
    tick();
    EXPECT_EQ (grid().getPattern(), stored (*first));
    EXPECT_EQ (grid().getPattern()->velocity (lanes::ride, 0), 0);
}

TEST_F (StepEditorTest, EditsRefusedWhileRecordingShowTheStoredPatternAgain)
{
    makeEditor();
    // Two steps a beat in 4/4 lights neither button, so the click on sixteenths below would be a
    // real change if it were let through.
    auto* clip = showClip (DrumPattern (4, 2, 1));
    const auto before = stored (*clip);
    startRecording();

    clickButton (editor->getStepButtonForTesting (false));
    clickCell (lanes::kick, 0);
    editor->getLengthBoxForTesting().setSelectedId (4);
    qm::test::pumpMessageLoop (30);

    EXPECT_EQ (stored (*clip), before);
    EXPECT_EQ (*grid().getPattern(), before);
    // The controls had already moved to the new choice, so a refusal must set them back to match
    // the clip.
    EXPECT_FALSE (editor->getStepButtonForTesting (false).getToggleState());
    EXPECT_EQ (editor->getLengthBoxForTesting().getSelectedId(), 1);

    stopRecording();
}

TEST_F (StepEditorTest, TheEmptyStateAndTheAddButton)
{
    makeEditor();
    auto& add = editor->getAddButtonForTesting();
    EXPECT_TRUE (add.isVisible());
    EXPECT_FALSE (editor->getViewportForTesting().isVisible());
    clickButton (add);
    EXPECT_EQ (addDrumTrack, 1);

    auto* clip = showClip (DrumPattern());
    EXPECT_FALSE (add.isVisible());
    EXPECT_TRUE (editor->getViewportForTesting().isVisible());
    EXPECT_TRUE (editor->getKitChipForTesting().isVisible());
    EXPECT_EQ (editor->getKitChipForTesting().getButtonText(), "Classic machine");

    // The shown clip is deleted: the next tick shows the empty state, without the button while a
    // drum track is left.
    ASSERT_TRUE (s->deleteClip (clip));
    // The selection still names the deleted clip, so the tick has to cope with an id that finds
    // nothing.
    tick();
    EXPECT_FALSE (grid().getPattern().has_value());
    EXPECT_FALSE (editor->getViewportForTesting().isVisible());
    EXPECT_FALSE (editor->getKitChipForTesting().isVisible());
    EXPECT_FALSE (add.isVisible());

    // The message sits above the button, clear of it.
    s->deleteTrack (0);
    tick();
    ASSERT_TRUE (add.isVisible());
    const auto image = qm::test::snapshot (*editor);
    // A strip 26 px high that starts 30 px above the button and so ends 4 px clear of it.
    const auto above = add.getBounds().withY (add.getY() - 30).withHeight (26);
    const auto besideButton = add.getBounds().withX (0).withWidth (add.getX());
    // Counts pixels near the text colour instead of testing fixed places, since where the letters
    // fall depends on the font.
    EXPECT_GT (qm::test::countPixels (image, above, palette::dim, 40), 20);
    EXPECT_GT (qm::test::countPixels (image, above.withX (0).withWidth (add.getX()), palette::dim, 40), 5) << "wider than the button";
    EXPECT_EQ (qm::test::countPixels (image, besideButton, palette::dim, 40), 0);
}

TEST_F (StepEditorTest, GridGeometryAndShading)
{
    makeEditor();
    showClip (DrumPattern());
    EXPECT_EQ (grid().cellWidth(), 25);
    EXPECT_EQ (grid().getWidth(), 400);

    EXPECT_FALSE (editor->getViewportForTesting().getHorizontalScrollBar().isVisible());
    // Without a scroll bar the grid fills the whole height of the view. The long pattern below
    // loses 8 px of it to the bar.
    EXPECT_EQ (grid().getHeight(), 250);

    // 4/4 shades every 4 steps.
    auto image = qm::test::snapshot (grid());
    for (int step = 0; step < 16; ++step)
        EXPECT_TRUE (background (image, step, (step / 4) % 2 == 1 ? palette::panel : palette::raised)) << step;

    // 128 steps: 14 px cells and a scroll bar.
    showClip (DrumPattern (4, 4, 8));
    // Sharing 400 px among 128 steps would leave about 3 px each, so the cells stop at 14 px and
    // the grid grows wider than its view.
    EXPECT_EQ (grid().cellWidth(), 14);
    EXPECT_EQ (grid().getWidth(), 128 * 14);
    EXPECT_TRUE (editor->getViewportForTesting().getHorizontalScrollBar().isVisible());
    EXPECT_EQ (grid().getHeight(), 250 - 8);

    // 6/8 at 2 steps a beat shades in dotted quarters: every 6 steps.
    showClip (DrumPattern (6, 2, 2, 8));
    image = qm::test::snapshot (grid());
    // Two bars of 6 beats with 2 steps each make 24 steps. Shading by beats would change every 2
    // steps.
    for (int step = 0; step < 24; ++step)
        EXPECT_TRUE (background (image, step, (step / 6) % 2 == 1 ? palette::panel : palette::raised)) << step;
}

TEST_F (StepEditorTest, CellsLinesAndAccentsAreDrawn)
{
    makeEditor();
    DrumPattern pattern (4, 4, 2);
    // An accent with an outline, a hit just below the outline's limit of 120, and a quiet one
    // whose fill leaves part of the cell free.
    pattern.setVelocity (lanes::kick, 0, 124);
    pattern.setVelocity (lanes::kick, 1, 119);
    pattern.setVelocity (lanes::kick, 2, 44);
    showClip (pattern);

    const auto c = grid().cellWidth(), r = grid().rowHeight();
    // 32 steps in 400 px would get 12 px each, so the least width of 14 px applies. The pixel
    // positions below depend on it.
    ASSERT_EQ (c, 14);
    const auto image = qm::test::snapshot (grid());

    // An empty cell, and a hit in the track's colour whose lower part fills by its velocity: 44 fills
    // (44 / 127 x 0.65 + 0.35) x 18 = 10.3 px of the 18 px cell.
    EXPECT_TRUE (qm::test::pixelIs (image, c * 3 + c / 2, r / 2, palette::raised.overlaidWith (palette::lineSoft.withAlpha (0.6f))));
    // The drum track made by drumTrackFor takes colour 3.
    const auto colour = trackColour (3);
    const auto hit = palette::raised.overlaidWith (colour.withAlpha (0.25f));
    // The cell ends 2 px above the row's end, at y 20, and its fill starts near 9.7. So y 15 is
    // inside the fill and y 5 above it. The fill's opacity also follows the velocity: 44 gives
    // about 0.64.
    EXPECT_TRUE (qm::test::pixelIs (image, c * 2 + c / 2, r - 2 - 5, hit.overlaidWith (colour.withAlpha (44.0f / 127.0f * 0.55f + 0.45f))));
    EXPECT_TRUE (qm::test::pixelIs (image, c * 2 + c / 2, 5, hit)) << "above the fill";

    // A white outline from 120: just outside the top edge of the cell.
    const auto edge = [&] (int step) { return image.getPixelAt (c * step + c / 2, 1); };
    EXPECT_GT (edge (0).getBrightness(), palette::raised.getBrightness() + 0.15f);
    // At 119 there is no outline, so the pixel above the cell keeps the plain background.
    EXPECT_TRUE (qm::test::pixelIs (image, c + c / 2, 1, palette::raised));

    // Beat lines 1 px wide at each beat, bar lines 2 px wide straddling the bar.
    const auto y = r * 11 - 1;
    // Read in the 2 px below the cells of a row, where only background and lines show. The bar
    // line at step 16 covers x 223 and 224. The last one, at 448, shows only its left half, as the
    // grid ends there.
    const struct { int x; juce::Colour colour; } lines[] = {
        { c * 4 - 1, palette::raised }, { c * 4, palette::line }, { c * 4 + 1, palette::panel },
        { c * 16 - 2, palette::panel }, { c * 16 - 1, palette::line.brighter (0.3f) }, { c * 16, palette::line.brighter (0.3f) },
        { c * 16 + 1, palette::raised }, { c * 32 - 1, palette::line.brighter (0.3f) },
    };
    for (const auto& l : lines)
        EXPECT_TRUE (qm::test::pixelIs (image, l.x, y, l.colour)) << l.x;

    editor->setSize (900, 300);     // the whole header in view
    savePicture (*editor, "qm-step-editor.png");
}
