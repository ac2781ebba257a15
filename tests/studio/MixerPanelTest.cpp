/*
 * Checks the mixer against a real session: where strips sit, what a mouse gesture does to the
 * song, and how the strips follow changes made elsewhere. Control runs both ways. A gesture on a
 * fader, knob or button writes to the session and leaves undo steps, while a change in the song,
 * such as an undo or a new track, reaches the strips on a tick, which the tests trigger by hand
 * with tickForTesting. The fader's curve and the volume text are tested on their own, without a
 * mixer.
 */
#include "tests/studio/StudioTestKit.h"

#include "engine/model/AudioTrack.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "studio/FaderLaw.h"
#include "studio/MixerPanel.h"

#include <cmath>

namespace qm::test
{

/** The mixer at 1280 x 228 in a window of its own over a real song with both return buses. */
class MixerPanelTest : public StudioTest
{
protected:
    std::unique_ptr<MixerPanel> mixer;
    std::unique_ptr<HostWindow> host;

    // The mixer is made first because the window is built around it, and it reads the fixture's
    // session, which must already exist. Tracks may be added before or after, but later ones need
    // a tick before they have a strip.
    void show (int width = 1280)
    {
        mixer = std::make_unique<MixerPanel> (*s);
        host = std::make_unique<HostWindow> (*mixer, width, 228);
    }

    void TearDown() override
    {
        // Taken down in reverse: the window lets go of the mixer, then the mixer goes while the
        // session it was built on is still alive.
        host.reset();
        mixer.reset();
        StudioTest::TearDown();
    }

    // The index must be that of an existing strip. Strips are remade by rebuildStrips, so do not
    // hold the reference across a rebuild.
    MixerPanel::Strip& strip (int i)            { return *mixer->getTrackStrip (i); }
    eng::VolumeAndPanPlugin& volumeOf (int i)   { return *s->track (i)->getVolumePlugin(); }

    /** A drag on a control from its centre, dy pixels down. */
    void dragFromCentre (juce::Component& c, int dy)
    {
        const auto centre = c.getLocalBounds().getCentre();
        mouse.move (c, centre);
        mouse.down (c, centre);

        // Four moves in whole pixels, so a drag of 30 passes 7, 15, 22 and 30. Several moves in
        // one press let a test show that they end up as a single undo step. A negative dy drags
        // up.
        for (int step = 1; step <= 4; ++step)
            mouse.drag (c, centre.translated (0, dy * step / 4));

        mouse.up (c, centre.translated (0, dy));
    }
};

TEST (FaderLaw, TheFaderAndTheVolumeTextFollowOneTable)
{
    // The scale runs from -60 to +6 dB, a span of 66, so 0 dB sits at (60 / 66) to the power 2.2,
    // about 0.81 of the travel. Values below -60 are held at the bottom, so -80 comes back from
    // the fader as -60.
    EXPECT_FLOAT_EQ (dbToFader (0.0f), std::pow (60.0f / 66.0f, 2.2f));
    EXPECT_FLOAT_EQ (dbToFader (6.0f), 1.0f);
    EXPECT_FLOAT_EQ (dbToFader (-60.0f), 0.0f);
    EXPECT_FLOAT_EQ (dbToFader (-80.0f), 0.0f);
    EXPECT_FLOAT_EQ (faderToDb (0.0f), -60.0f);
    EXPECT_FLOAT_EQ (faderToDb (1.0f), 6.0f);

    for (auto db : { -48.0f, -12.0f, -0.5f, 3.0f })
        EXPECT_NEAR (faderToDb (dbToFader (db)), db, 0.001f) << db;

    // Edge cases of the rounding to one decimal: -0.04 must lose its minus sign and 0.05 must gain
    // a plus. At the bottom, -59.84 still shows its number while -59.9 already shows the symbol.
    const std::pair<float, const char*> texts[] {
        { -0.04f, "0.0 dB" }, { 0.05f, "+0.1 dB" }, { -59.9f, "-\xe2\x88\x9e dB" }, { -100.0f, "-\xe2\x88\x9e dB" },
        { -59.84f, "-59.8 dB" }, { -6.0f, "-6.0 dB" }, { 2.5f, "+2.5 dB" }, { 0.0f, "0.0 dB" },
    };

    // fromUTF8 is needed because the expected texts hold bytes beyond ASCII.
    for (const auto& [db, text] : texts)
        EXPECT_EQ (dbText (db), juce::String::fromUTF8 (text)) << db;
}

TEST_F (MixerPanelTest, StripsSitWhereTheLayoutPutsThemAndOverflowScrolls)
{
    addTracks ({ "Guitar", "Bass" });
    show();

    ASSERT_EQ (mixer->getNumBusStrips(), 2);
    // The master ends at 1102 + 168 = 1270, 10 px from the right edge. Strips to its left step by
    // 112, a width of 104 and a gap of 8, which puts the buses at 990 and 878.
    EXPECT_EQ (mixer->getMasterStrip().getBounds(), juce::Rectangle<int> (1102, 11, 168, 207));
    EXPECT_EQ (mixer->getBusStrip (1)->getX(), 990);
    EXPECT_EQ (mixer->getBusStrip (0)->getX(), 878);
    EXPECT_EQ (strip (1).getBounds(), juce::Rectangle<int> (112, 0, 104, 207));
    EXPECT_EQ (strip (0).fader.getBounds(), juce::Rectangle<int> (30, 81, 47, 98));
    EXPECT_EQ (strip (0).meter.getBounds(), juce::Rectangle<int> (81, 85, 13, 90));
    EXPECT_EQ (mixer->getMasterStrip().meter.getBounds(), juce::Rectangle<int> (142, 85, 16, 90));

    // The value line reads "0.0" on the left and "dB" on the right, and nothing is drawn below it.
    const auto image = snapshot (strip (0));
    // Counts the pixels that differ from the strip's background, by taking the background pixels
    // away from the area.
    const auto inked = [&image] (juce::Rectangle<int> area)
    {
        return area.getWidth() * area.getHeight() - countPixels (image, area, palette::raised, 2);
    };
    EXPECT_GT (inked ({ 10, 183, 30, 16 }), 10);
    EXPECT_EQ (inked ({ 40, 183, 30, 16 }), 0);
    EXPECT_GT (inked ({ 74, 183, 20, 16 }), 10);
    EXPECT_EQ (inked ({ 10, 199, 84, 6 }), 0);

    saveScreenshot (*mixer, "mixer.png");

    // Nine strips need 8 * 112 + 104 = 1000 px, but the first bus strip already starts at 878, so
    // they have to scroll.
    addTracks ({ "Keys", "Drums", "Strings", "Pads", "Choir", "Horns", "Lead" });
    mixer->tickForTesting();
    ASSERT_EQ (mixer->getNumTrackStrips(), 9);
    EXPECT_EQ (strip (8).getBounds(), juce::Rectangle<int> (8 * 112, 0, 104, 197)) << "10 px shorter for the scroll bar";
    EXPECT_TRUE (mixer->getViewport().getHorizontalScrollBar().isVisible());
}

TEST_F (MixerPanelTest, AFaderDragWheelStepAndDoubleClickAreOneStepEachAndTheFaderFollowsUndo)
{
    addTracks ({ "Guitar" });
    show();
    auto& fader = strip (0).fader;
    auto& volume = volumeOf (0);

    // Downwards lowers the volume. The press and its moves share one gesture, which the release
    // must close.
    dragFromCentre (fader, 30);
    const auto dragged = volume.getVolumeDb();
    EXPECT_LT (dragged, -1.0f);
    EXPECT_EQ (undoSteps(), 1);
    EXPECT_FALSE (s->isGestureOpen());

    mouse.wheel (fader, fader.getLocalBounds().getCentre(), 0.25f);
    const auto wheeled = volume.getVolumeDb();
    EXPECT_GT (wheeled, dragged);
    EXPECT_EQ (undoSteps(), 2);

    mouse.doubleClick (fader, fader.getLocalBounds().getCentre());
    EXPECT_NEAR (volume.getVolumeDb(), 0.0f, 1.0e-5f);
    EXPECT_EQ (undoSteps(), 3);
    EXPECT_EQ (fader.getValue(), (double) dbToFader (0.0f));

    // Undo walks back through the double click, the wheel step and the drag in that order, ending
    // at the 0 dB the track started with. The fader is read after a tick because that is when it
    // picks up the song's value.
    for (auto expected : { wheeled, dragged, 0.0f })
    {
        s->undo();
        mixer->tickForTesting();
        EXPECT_NEAR (volume.getVolumeDb(), expected, 0.01f);
        EXPECT_NEAR (fader.getValue(), dbToFader (expected), 1.0e-4);
    }
}

TEST_F (MixerPanelTest, UndoingAnEarlierRenameKeepsLaterFaderAndPanMovesAndThePanFollowsTheSong)
{
    addTracks ({ "Guitar" });
    show();
    // Made before the two drags so that it lies below them on the undo stack.
    s->renameTrack (0, "Lead");

    dragFromCentre (strip (0).fader, 25);
    dragFromCentre (strip (0).pan, -20);
    const auto volume = volumeOf (0).getVolumeDb();
    const auto pan = volumeOf (0).getPan();
    ASSERT_LT (volume, -1.0f);
    ASSERT_GT (pan, 0.05f);

    // Newest first: the pan, the fader, then the rename. The drags must stay apart from each other
    // and from the rename, or undoing one would take another with it.
    ASSERT_EQ (undoNames (*s), juce::StringArray ({ "", "", "Rename track" }));

    s->undo();
    mixer->tickForTesting();
    EXPECT_FLOAT_EQ (volumeOf (0).getPan(), 0.0f);
    EXPECT_DOUBLE_EQ (strip (0).pan.getValue(), 0.0) << "the knob shows the undone pan";
    EXPECT_NEAR (volumeOf (0).getVolumeDb(), volume, 0.01f);
    EXPECT_EQ (s->track (0)->getName(), "Lead");

    s->undo();
    EXPECT_NEAR (volumeOf (0).getVolumeDb(), 0.0f, 0.01f);
    EXPECT_EQ (s->track (0)->getName(), "Lead");

    s->undo();
    EXPECT_EQ (s->track (0)->getName(), "Guitar");
    EXPECT_FALSE (s->canUndo());
    // Three steps were undone, so three redos are needed, and the pan comes back with the last
    // one.
    s->redo();
    s->redo();
    s->redo();
    EXPECT_FLOAT_EQ (volumeOf (0).getPan(), pan);
}

TEST_F (MixerPanelTest, AStripRemadeMidDragLeavesNoGestureOpen)
{
    addTracks ({ "Guitar" });
    show();
    // Valid until the strips are rebuilt below, so it is not used after that.
    auto* fader = &strip (0).fader;
    const auto centre = fader->getLocalBounds().getCentre();
    mouse.move (*fader, centre);
    mouse.down (*fader, centre);
    mouse.drag (*fader, centre.translated (0, 20));
    ASSERT_TRUE (s->isGestureOpen());

    mixer->rebuildStrips();
    EXPECT_FALSE (s->isGestureOpen());
    // The release goes to the mixer because the strip that received the press has been replaced.
    mouse.up (*mixer, { 40, 150 });

    ASSERT_TRUE (s->canUndo());
    // The part of the drag made before the rebuild was kept as a step, and one undo removes it.
    s->undo();
    EXPECT_NEAR (volumeOf (0).getVolumeDb(), 0.0f, 0.01f);
}

TEST_F (MixerPanelTest, ASendDragIsOneStepAndADoubleClickTurnsItOff)
{
    addTracks ({ "Guitar" });
    show();
    auto& reverb = strip (0).reverbSend;
    // The knob ends at -60, but a send that is off is stored as -100 in the song. The two values
    // differ throughout this test.
    EXPECT_DOUBLE_EQ (reverb.getValue(), -60.0);

    dragFromCentre (reverb, -60);
    const auto level = s->sendLevel (0, 0);
    EXPECT_GT (level, -59.0f);
    EXPECT_EQ (undoNames (*s), juce::StringArray ({ "Send level" }));

    mouse.doubleClick (reverb, reverb.getLocalBounds().getCentre());
    EXPECT_FLOAT_EQ (s->sendLevel (0, 0), -100.0f);
    EXPECT_EQ (undoNames (*s), juce::StringArray ({ "Send level", "Send level" }));
    mixer->tickForTesting();
    EXPECT_DOUBLE_EQ (reverb.getValue(), -60.0) << "off shows at the bottom";

    // Undoes just the double click, so the level set by the drag returns.
    s->undo();
    mixer->tickForTesting();
    EXPECT_NEAR (reverb.getValue(), level, 0.05);
}

TEST_F (MixerPanelTest, WhileRecordingSendsSpringBackAndArmingIsOff)
{
    addTracks ({ "Guitar" });
    show();
    startRecording();
    mixer->tickForTesting();
    // Recording brought a second track, which is the armed one. Its button stays lit but cannot be
    // pressed until recording stops.
    ASSERT_EQ (mixer->getNumTrackStrips(), 2);
    EXPECT_FALSE (strip (1).arm.isEnabled());
    EXPECT_TRUE (strip (1).arm.getToggleState());

    auto& delay = strip (0).delaySend;
    // The knob follows the mouse by itself, the session rejects the change, and the next tick sets
    // the knob back to what the song holds.
    dragFromCentre (delay, -40);
    EXPECT_GT (delay.getValue(), -60.0) << "the knob moved";
    EXPECT_FLOAT_EQ (s->sendLevel (0, 1), -100.0f) << "the song refused";
    mixer->tickForTesting();
    EXPECT_DOUBLE_EQ (delay.getValue(), -60.0);

    stopRecording();
    mixer->tickForTesting();
    EXPECT_TRUE (strip (1).arm.isEnabled());
    mouse.click (strip (1).arm);
    EXPECT_FALSE (s->isArmed (1));
    mouse.click (strip (0).arm);
    EXPECT_FALSE (s->isArmed (0)) << "a track without an input stays unarmed";
    EXPECT_FALSE (strip (0).arm.getToggleState());
}

TEST_F (MixerPanelTest, StripsFollowTracksAndBusesComingAndGoing)
{
    show();
    EXPECT_EQ (mixer->getNumTrackStrips(), 0);
    const auto area = mixer->getViewport().getBounds();
    // With no tracks the viewport shows a hint. Its wording is not read, just that more than 100
    // pixels differ from the plain panel colour.
    EXPECT_GT (area.getWidth() * area.getHeight() - countPixels (snapshot (*mixer), area, palette::panel, 2), 100)
        << "Each track gets a channel strip here.";

    addTracks ({ "Guitar" });
    mixer->tickForTesting();
    ASSERT_EQ (mixer->getNumTrackStrips(), 1);

    // Deletes the track behind the second bus in the edit itself, so the mixer has to notice on
    // its tick. The remaining strip then moves up to x 990, the place beside the master.
    s->edit->deleteTrack (s->returnBusTrack (1));
    mixer->tickForTesting();
    ASSERT_EQ (mixer->getNumBusStrips(), 1);
    EXPECT_EQ (mixer->getBusStrip (0)->index, -2);
    EXPECT_EQ (mixer->getBusStrip (0)->getX(), 990);
}

} // namespace qm::test
