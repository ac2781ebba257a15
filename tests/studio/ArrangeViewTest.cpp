/*
 * Checks the arrange view as a whole: its corner, headers, repainting, zoom and following of the
 * playhead, and what it does when files or descriptions are dropped or a track is deleted. Many
 * tests change the song, call tickForTesting to run the view's periodic update by hand, and
 * compare the view with the song. Work that finishes later, such as imports and alerts, is awaited
 * with pumpUntil, since it needs the message loop. Imports can be held and released, which lets a
 * test look at the state between the drop and the finished clips.
 */
#include "tests/studio/ArrangeTestKit.h"

#include "drums/panels/DrumTrackFunctions.h"
#include "song/AudioImport.h"
#include "look/Fonts.h"

namespace qm::test
{
namespace
{
    /** Whether the corner shows the count left in its text area, as the view draws it. */
    testing::AssertionResult cornerReads (ArrangeView& view, const juce::String& text)
    {
        const auto shown = snapshot (view);
        // Paints the expected corner with the font, colours and text box the view uses, so that
        // the comparison can be exact to the pixel. A text with more or fewer letters fails too,
        // since letters differ from the plain panel colour.
        const auto expected = paintImage (240, 36, [&] (juce::Graphics& g)
        {
            g.fillAll (palette::panel);
            g.setColour (palette::faint);
            g.setFont (capsFont (9.5f));
            g.drawText (text, 14, 0, 212, 36, juce::Justification::centredLeft, true);
        });

        // The compared part stops at x 99, left of the snap chip that starts at x 106, and two
        // rows above the corner's lower edge. The first pixel that differs ends the search and is
        // named in the failure.
        for (int y = 0; y < 34; ++y)
            for (int x = 14; x < 100; ++x)
                if (shown.getPixelAt (x, y) != expected.getPixelAt (x, y))
                    return testing::AssertionFailure() << "\"" << text << "\" not shown: (" << x << ", " << y << ") differs";

        return testing::AssertionSuccess();
    }
}

TEST_F (ArrangeTest, TheCornerCountsTracksAndItsChipFollowsTheSnap)
{
    show();
    EXPECT_EQ (view->addTrackButton.getBounds(), juce::Rectangle<int> (210, 5, 26, 26));
    EXPECT_EQ (view->snapChip.getBounds(), juce::Rectangle<int> (106, 7, 96, 22));
    EXPECT_TRUE (cornerReads (*view, "0 TRACKS"));
    saveScreenshot (*view, "arrange-empty.png");

    addTracks ({ "Guitar" });
    view->tickForTesting();
    EXPECT_TRUE (cornerReads (*view, "1 TRACK"));
    addTracks ({ "Bass", "Keys" });
    view->tickForTesting();
    EXPECT_TRUE (cornerReads (*view, "3 TRACKS"));

    s->snapMode = GridMode::quarter;
    view->tickForTesting();
    EXPECT_EQ (view->snapChip.getText(), "Snap 1/4");
    // The link has to work the other way as well: a choice in the chip sets the song's snap, and
    // it leaves no undo step.
    view->snapChip.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (s->snapMode, GridMode::bar);
    EXPECT_FALSE (s->canUndo());
}

TEST_F (ArrangeTest, TheCornerIsRepaintedWhenItsOwnButtonAddsATrack)
{
    // The count is painted by the view itself; the headers it rebuilds belong to the lanes, so
    // repainting them leaves the corner showing the old count on screen.
    struct CornerWatch : public ArrangeView
    {
        using ArrangeView::ArrangeView;

        void paint (juce::Graphics& g) override
        {
            // The union is a bounding rectangle, so the corner counts as repainted once the
            // painted areas together span it.
            painted = painted.getUnion (g.getClipBounds());
            ArrangeView::paint (g);
        }

        juce::Rectangle<int> painted;
    };

    const juce::Rectangle<int> corner (14, 0, 212, 36);
    std::unique_ptr<CornerWatch> watched;
    showPanel (watched, 1280, 600, *s, selection);
    ASSERT_TRUE (pumpUntil ([&] { return watched->painted.contains (corner); }));
    // Forgets the first full paint, so that what is collected from here on comes after the click.
    watched->painted = {};

    // triggerClick posts the click, so the track appears only after the message loop has run.
    watched->addTrackButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return s->trackCount() == 1; }));
    EXPECT_TRUE (pumpUntil ([&] { return watched->painted.contains (corner); }))
        << watched->painted.toString();
    // watched is a local and goes at the end of this body, ahead of the fixture's members, so host
    // is let go here while the panel still exists.
    host.reset();
}

TEST_F (ArrangeTest, HeadersFollowTheTrackCountWithinATickAndUncolouredTracksGetColours)
{
    addTracks ({ "Guitar", "Bass" });
    // Leaves one undo step in place, so that a colour that had become part of it would vanish with
    // the undo below.
    s->renameTrack (0, "Lead");
    // Saved before the view opens, so a change the view makes to the song by itself would show as
    // unsaved.
    ASSERT_TRUE (s->save());
    show();
    ASSERT_EQ (view->getNumHeaders(), 2);
    EXPECT_EQ (s->track (1)->getColour(), trackColour (1));
    EXPECT_FALSE (s->hasUnsavedChanges()) << "a default colour is no change to save";
    s->undo();
    EXPECT_EQ (s->track (1)->getColour(), trackColour (1)) << "the colour is no part of the rename";
    EXPECT_FALSE (s->canUndo());

    EXPECT_EQ (view->header (1)->getBounds(), juce::Rectangle<int> (0, 84, 240, 84));
    EXPECT_EQ (view->header (2), nullptr);

    s->beginEdit ("Add track");
    s->addTrack ("Keys", false);
    ASSERT_TRUE (s->save());
    view->tickForTesting();
    ASSERT_EQ (view->getNumHeaders(), 3);
    EXPECT_EQ (s->track (2)->getColour(), trackColour (2));
    EXPECT_FALSE (s->hasUnsavedChanges()) << "the timer's default colour left the saved song unsaved";
    // Three lanes of 84 px and 72 px below them make 324 px; a taller viewport stretches the lanes
    // to its own height.
    EXPECT_EQ (lanes().getHeight(), juce::jmax (view->getViewport().getHeight(), 3 * 84 + 72));

    // The undo takes track 2 away while it is selected, and the next tick has to drop the index
    // that now points past the end.
    selection.selectTrack (2);
    s->undo();
    view->tickForTesting();
    EXPECT_EQ (view->getNumHeaders(), 2);
    EXPECT_EQ (selection.track, -1) << "a selection past the last track goes";
}

TEST_F (ArrangeTest, WhileStoppedTheTimerRepaintsTheTimelineOnlyAfterTheSongChanged)
{
    // Counts the repaints of the whole lanes; the headers' own repaints reach it as parts.
    struct RepaintCount : public juce::CachedComponentImage
    {
        // JUCE calls invalidateAll for a repaint of the whole component and invalidate for a part
        // of it, so counting in the first alone leaves the headers out. Both return true to let
        // the repaint go on as usual.
        int whole = 0;

        void paint (juce::Graphics&) override {}
        bool invalidateAll() override                           { ++whole; return true; }
        bool invalidate (const juce::Rectangle<int>&) override  { return true; }
        void releaseResources() override {}
    };

    addTracks ({ "Guitar" });
    show();
    auto owned = std::make_unique<RepaintCount>();
    auto& count = *owned;
    // The component takes ownership of the image; count refers into it and stays valid until the
    // image is replaced at the end of the test.
    lanes().setCachedComponentImage (owned.release());

    const auto repaintsOverTicks = [&] (int ticks)
    {
        count.whole = 0;

        for (int i = 0; i < ticks; ++i)
            view->tickForTesting();

        return count.whole;
    };

    // One tick uses up whatever showing the view left to repaint, so that the count below starts
    // from rest.
    repaintsOverTicks (1);
    EXPECT_EQ (repaintsOverTicks (20), 0) << "nothing changed";

    s->setPosition (2.0);
    // One repaint in twenty ticks means the view has to compare with what it last drew; without
    // that, a single move would go on repainting tick after tick.
    EXPECT_EQ (repaintsOverTicks (20), 1) << "the playhead moved";
    s->nudge (clipOf (0), 0.5);
    EXPECT_EQ (repaintsOverTicks (20), 1) << "a clip moved";

    s->play();
    ASSERT_TRUE (s->isPlaying());
    EXPECT_EQ (repaintsOverTicks (5), 5) << "every tick while playing";
    s->stop();
    EXPECT_EQ (repaintsOverTicks (20), 1) << "where it stopped";

    // Deletes the counter, so count must not be read after this.
    lanes().setCachedComponentImage (nullptr);
}

TEST_F (ArrangeTest, WhileStoppedTheHeadersFollowTheSongAndTheDeviceInputsWithinTheirTick)
{
    addTracks ({ "Vocal" });
    s->setInput (0, "Input 2");
    show();
    auto& devices = engine->getDeviceManager().deviceManager;

    // Six ticks are the span within which a header has to show a change; it need not refresh on
    // each tick.
    const auto headerTicks = [&] {
        for (int i = 0; i < 6; ++i)
            view->tickForTesting();
    };

    headerTicks();
    // h is kept through the changes below, which relies on the header not being rebuilt, so no
    // change in the table may add or delete a track.
    auto* h = view->header (0);
    ASSERT_NE (h, nullptr);
    ASSERT_EQ (h->inputChooser.getText(), "Input 2");

    struct Change
    {
        const char* what;
        std::function<void()> make;
        std::function<bool()> shown;
    };

    const Change changes[] {
        { "armed", [&] { s->setArmed (0, true); }, [&] { return h->arm.getToggleState(); } },
        { "an effect", [&] { s->addEffect ({ 0 }, "eq", -1); }, [&] { return h->fxButton.isVisible() && h->fxButton.getButtonText() == "FX 1"; } },
        { "its input turned off in the device setup",
          [&] {
              auto setup = devices.getAudioDeviceSetup();
              // With the default channels in use, JUCE would not go by the bits set here. Channels
              // count from 0, so bit 1 is Input 2.
              setup.useDefaultInputChannels = false;
              setup.inputChannels.setBit (1, false);
              ASSERT_EQ (devices.setAudioDeviceSetup (setup, true), "");
              ASSERT_TRUE (pumpUntil ([this] { return ! s->inputNames().contains ("Input 2"); }));
          },
          [&] { return h->inputChooser.getText() == "No input"; } },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        // Ticks before the change as well, so that the state checked next is the settled one and
        // not a header that is merely late.
        headerTicks();
        ASSERT_FALSE (change.shown());
        change.make();
        headerTicks();
        EXPECT_TRUE (change.shown());
    }
}

TEST_F (ArrangeTest, ZoomKeepsThePlayheadsPixelWithinItsLimits)
{
    show();
    // A row holds the scale before, the factor and the scale after. 1500 x 1.5 = 2250 is cut to
    // the upper limit of 2000, 2.5 / 1.5 = 1.67 is raised to the lower limit of 2, and 40 x 1.5 =
    // 60 passes unchanged.
    const std::tuple<double, double, double> limits[] { { 1500.0, 1.5, 2000.0 }, { 2.5, 1.0 / 1.5, 2.0 }, { 40.0, 1.5, 60.0 } };

    for (const auto& [from, factor, expected] : limits)
    {
        axis().pixelsPerSecond = from;
        view->zoomBy (factor);
        EXPECT_DOUBLE_EQ (axis().pixelsPerSecond, expected) << from;
    }

    // With the left edge at 5 s, the playhead at 10 s is on pixel (10 - 5) x 40 = 200. At 60 px a
    // second it stays there if the left edge moves to 10 - 200 / 60 = 6.67 s.
    axis() = { 40.0, 5.0 };
    s->setPosition (10.0);
    view->zoomBy (1.5);
    EXPECT_EQ (axis().pixelOf (10.0), 200);

    // The playhead at 10 s is now 400 px left of the visible part, so there is no pixel in view to
    // hold on to.
    axis() = { 40.0, 20.0 };
    view->zoomBy (1.5);
    EXPECT_DOUBLE_EQ (axis().scrollSeconds, 20.0) << "a playhead left of the view keeps the left edge";
}

TEST_F (ArrangeTest, PlayingFollowsThePlayheadAndGoToEndRevealsIt)
{
    show();
    // The headers take 240 px of the lanes; time is drawn in the rest, and the axis counts its
    // pixels from there.
    const auto clipArea = lanes().getWidth() - 240;

    // Go to End with the end 100 px past the clip area's right edge.
    s->setPosition ((clipArea + 100) / 40.0);
    view->revealPlayhead();
    const auto p = axis().pixelOf (s->position());
    EXPECT_GE (p, 0);
    EXPECT_LT (p, clipArea);

    axis() = { 40.0, 0.0 };
    s->play();
    ASSERT_TRUE (s->isPlaying());

    // The view scrolls once the playhead is less than 20 px from the right edge: at 20 px it holds
    // still, at 19 px it jumps.
    for (const auto& [fromEdge, jumps] : { std::pair { 20, false }, { 19, true } })
    {
        axis().scrollSeconds = 0.0;
        s->setPosition ((clipArea - fromEdge) / 40.0);
        view->tickForTesting();
        EXPECT_EQ (axis().scrollSeconds > 0.0, jumps) << fromEdge;
    }

    // After the jump the playhead sits a tenth of the way in. In a clip area of 1000 px, for
    // example, that is 100 px or 2.5 s at 40 px a second, so the left edge is the position less
    // 2.5 s.
    EXPECT_NEAR (axis().scrollSeconds, s->position() - clipArea * 0.1 / 40.0, 1.0e-9);
    s->stop();
    // Lets the view take in the stop before the scroll is changed by hand, so that the check below
    // sees a tick with nothing new in it.
    view->tickForTesting();

    // Stopped, a view scrolled away stays where the user put it while the playhead stays put...
    axis().scrollSeconds = 100.0;
    view->tickForTesting();
    EXPECT_DOUBLE_EQ (axis().scrollSeconds, 100.0);

    // ...and follows a playhead that jumps out of view, as Stop's return to the start does.
    s->setPosition (0.0);
    view->tickForTesting();
    const auto back = axis().pixelOf (s->position());
    EXPECT_GE (back, 0);
    EXPECT_LT (back, clipArea);
}

TEST_F (ArrangeTest, OnItsOwnClockAPlayingViewFollowsThePlayheadAgainAfterAStop)
{
    show();
    const auto clipArea = lanes().getWidth() - 240;
    const auto followsWhilePlaying = [&]
    {
        // The scroll goes back to 0 on each call, so a value above 0 shows that the view has
        // followed the playhead in this round.
        axis() = { 40.0, 0.0 };
        s->play();
        // 5 px from the edge is inside the 20 px margin tested above, so following the playhead
        // means scrolling.
        s->setPosition ((clipArea - 5) / 40.0);
        // tickForTesting is left out on purpose: the view has to update by itself while the
        // message loop runs.
        return pumpUntil ([&] { return axis().scrollSeconds > 0.0; }, 10000);
    };

    ASSERT_TRUE (followsWhilePlaying());
    s->stop();
    pumpMessageLoop (1500);   // stopped long enough for everything that rests to rest

    EXPECT_TRUE (followsWhilePlaying());
    s->stop();
}

TEST_F (ArrangeTest, DroppedFilesLineUpOnATrackOrMakeTracksAndADropIsOneStep)
{
    addTracks ({ "Guitar" });
    s->snapMode = GridMode::bar;
    show();
    juce::StringArray messages;
    view->onMessage = [&messages] (const juce::String& m) { messages.add (m); };

    juce::StringArray wavs;

    for (auto [name, seconds] : { std::pair { "a", 1.0 }, { "b", 0.5 }, { "c", 0.25 } })
        wavs.add (writeWav (temp.getChildFile ("drops/" + juce::String (name) + ".wav"), seconds).getFullPathName());

    // At 5.1 s on the lane: snapped to the bar at 6 s, whatever keys are held.
    const auto onLane = view->getLocalPoint (&lanes(), at (5.1, 0));
    ASSERT_TRUE (mouse.dropFiles (*view, onLane, wavs));
    // Guitar starts out with one clip, so three files make four.
    ASSERT_TRUE (pumpUntil ([this] { return s->track (0)->getClips().size() == 4; }));
    // 5.1 s lies nearer the bar at 6 than the one at 4. The files then follow end to end: a lasts
    // 1.0 s, so b starts at 7.0, and b lasts 0.5 s, so c starts at 7.5.
    EXPECT_DOUBLE_EQ (clipOf (0, 1).getPosition().getStart(), 6.0);
    EXPECT_DOUBLE_EQ (clipOf (0, 2).getPosition().getStart(), 7.0);
    EXPECT_DOUBLE_EQ (clipOf (0, 3).getPosition().getStart(), 7.5);
    EXPECT_EQ (selection.clip, clipOf (0, 3).itemID);
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Import audio"));

    // Below the last lane: a named track per file, each from the drop time.
    clearUndo();
    // The song has a single track, so lane 2 is empty space under it.
    const auto below = view->getLocalPoint (&lanes(), at (2.0, 2));
    ASSERT_TRUE (mouse.dropFiles (*view, below, { wavs[0], wavs[1] }));
    ASSERT_TRUE (pumpUntil ([this] { return s->trackCount() == 3; }));
    EXPECT_EQ (s->track (1)->getName(), "a");
    EXPECT_EQ (s->track (2)->getName(), "b");
    // On tracks of their own both files start at the drop time instead of one after the other.
    EXPECT_DOUBLE_EQ (clipOf (1).getPosition().getStart(), 2.0);
    EXPECT_DOUBLE_EQ (clipOf (2).getPosition().getStart(), 2.0);
    EXPECT_EQ (s->track (2)->getColour(), trackColour (2));
    EXPECT_EQ (view->getNumHeaders(), 3);
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Import audio"));

    s->undo();
    view->tickForTesting();
    EXPECT_EQ (s->trackCount(), 1) << "one undo takes the whole drop back";
    EXPECT_EQ (s->track (0)->getClips().size(), 4);
    EXPECT_TRUE (messages.isEmpty());

    // A text file alone is refused; beside a WAV it is skipped without a word.
    const auto text = temp.getChildFile ("drops/notes.txt");
    ASSERT_TRUE (text.replaceWithText ("la la"));
    EXPECT_FALSE (mouse.dropFiles (*view, onLane, { text.getFullPathName() }));
    ASSERT_TRUE (mouse.dropFiles (*view, onLane, { text.getFullPathName(), wavs[2] }));
    ASSERT_TRUE (pumpUntil ([this] { return s->track (0)->getClips().size() == 5; }));
    EXPECT_TRUE (messages.isEmpty());

    // A file that cannot be read is named, after the readable ones went in.
    const auto broken = temp.getChildFile ("drops/song.mp3");
    ASSERT_TRUE (broken.replaceWithText ("not audio"));
    // The drop is taken on the strength of the .mp3 name; the failure comes up later and arrives
    // as a message.
    ASSERT_TRUE (mouse.dropFiles (*view, onLane, { broken.getFullPathName() }));
    ASSERT_TRUE (pumpUntil ([&messages] { return ! messages.isEmpty(); }));
    EXPECT_EQ (messages, juce::StringArray ("Couldn't read song.mp3. Quillmere reads WAV, AIFF, FLAC, MP3 and OGG."));
    EXPECT_EQ (s->track (0)->getClips().size(), 5);
    // The return value counts the files taken on: 1 here, 0 once a recording runs.
    EXPECT_EQ (view->importAudioFiles ({ wavs[0] }, 0, 0.0) , 1);
    startRecording();
    EXPECT_EQ (view->importAudioFiles ({ wavs[0] }, 0, 0.0), 0) << "nothing while recording";
}

// Files on their way in show where their clips will be, the next one on a track once the one before
// it is measured; the song stays the user's meanwhile, and each import lands as one step. A drop onto
// a track deleted meanwhile brings its own tracks, and clips wait for a recording's end.
TEST_F (ArrangeTest, FilesOnTheirWayInShowWhereTheirClipsWillBeAndLandAsOneStepEach)
{
    addTracks ({ "Guitar" });
    show();
    // Holds the copies back, so that the imports stay pending while the test looks at them.
    AudioImport::holdCopiesForTesting (true);
    const auto a = writeWav (temp.getChildFile ("in/a.wav"), 1.0), b = writeWav (temp.getChildFile ("in/b.wav"), 0.5);

    EXPECT_EQ (view->importAudioFiles ({ a.getFullPathName(), b.getFullPathName() }, 0, 2.0), 2);
    // There is no track 1 yet, so this file will bring its own and is shown in the first free lane
    // until then.
    EXPECT_EQ (view->importAudioFiles ({ b.getFullPathName() }, 1, 1.0), 1);
    ASSERT_TRUE (pumpUntil ([this]
    {
        const auto& shown = lanes().getImporting();
        // A length below 0 marks a file not measured yet. The wait covers all three because the
        // place of b on the guitar track depends on the length of a: 2.0 + 1.0 = 3.0.
        return shown.size() == 3 && std::all_of (shown.begin(), shown.end(), [] (const auto& f) { return f.seconds >= 0.0; });
    }, 60000));

    const auto guitar = s->track (0)->getColour();
    using Importing = ArrangeView::Lanes::Importing;
    EXPECT_EQ (lanes().getImporting(), (std::vector<Importing> { { 0, 2.0, 1.0, 0.0f, "a.wav", guitar },
                                                                 { 0, 3.0, 0.5, 0.0f, "b.wav", guitar },
                                                                 { 1, 1.0, 0.5, 0.0f, "b.wav", trackColour (1) } }));
    EXPECT_EQ (s->track (0)->getClips().size(), 1);
    EXPECT_EQ (s->trackCount(), 1);

    // Drawn in the clip's place: the box's body, under its title strip.
    view->tickForTesting();
    // x is 240 + 2.0 x 40 + 3 = 323, just inside the box's left edge, and y is 5 + 24 = 29.
    EXPECT_EQ (snapshot (lanes()).getPixelAt (at (2.0, 0).x + 3, ArrangeView::laneHeight * 0 + 5 + 24),
               guitar.interpolatedWith (palette::base, 0.84f));

    // The song is the user's meanwhile; a track added moves the file that brings its own below it.
    view->addTrack();
    view->tickForTesting();
    // The added track takes index 1, so the track this file is going to bring moves on to lane 2.
    EXPECT_EQ (lanes().getImporting()[2].lane, 2);

    AudioImport::holdCopiesForTesting (false);
    ASSERT_TRUE (pumpUntil ([this] { return ! view->isImporting(); }, 60000));
    EXPECT_TRUE (lanes().getImporting().empty());
    ASSERT_EQ (s->track (0)->getClips().size(), 3);
    EXPECT_DOUBLE_EQ (clipOf (0, 1).getPosition().getStart(), 2.0);
    EXPECT_DOUBLE_EQ (clipOf (0, 2).getPosition().getStart(), 3.0);
    ASSERT_EQ (s->trackCount(), 3);
    EXPECT_EQ (s->track (2)->getName(), "b");
    EXPECT_DOUBLE_EQ (clipOf (2).getPosition().getStart(), 1.0);
    EXPECT_EQ (view->getNumHeaders(), 3);
    // Newest first: the two import calls make one step each, though the first brought two files,
    // and the added track came before both.
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Import audio", "Import audio", "Add track"));

    // The track a drop was for is deleted before its file is in: the file brings its own.
    clearUndo();
    AudioImport::holdCopiesForTesting (true);
    EXPECT_EQ (view->importAudioFiles ({ a.getFullPathName() }, 1, 0.0), 1);
    // Track 1 goes while the copy is held, which leaves two tracks; the file then adds a third at
    // index 2.
    s->deleteTrack (1);
    AudioImport::holdCopiesForTesting (false);
    ASSERT_TRUE (pumpUntil ([this] { return ! view->isImporting(); }, 60000));
    ASSERT_EQ (s->trackCount(), 3);
    EXPECT_EQ (s->track (2)->getName(), "a");
    EXPECT_EQ (s->track (2)->getClips().size(), 1);

    // Recording, the clips wait for the take's end.
    AudioImport::holdCopiesForTesting (true);
    EXPECT_EQ (view->importAudioFiles ({ b.getFullPathName() }, 0, 10.0), 1);
    startRecording();
    AudioImport::holdCopiesForTesting (false);
    // Progress 1 comes before the clip is placed, so from here on it is the recording that keeps
    // the clip out. Reading entry 0 relies on the import staying in the list until the take ends.
    ASSERT_TRUE (pumpUntil ([this] { return lanes().getImporting()[0].progress == 1.0f; }, 60000));
    view->tickForTesting();
    EXPECT_TRUE (view->isImporting());
    EXPECT_EQ (s->track (0)->getClips().size(), 3);
    stopRecording();
    ASSERT_TRUE (pumpUntil ([this] { return ! view->isImporting(); }, 60000));
    EXPECT_EQ (s->track (0)->getClips().size(), 4);
}

TEST_F (ArrangeTest, DescriptionDropsMakeDrumsOrReachTheEffectsHandler)
{
    addTracks ({ "Guitar" });
    show();
    juce::StringArray effects;
    int drumsAdded = 0;
    // The handler gets the text after "effect:" and the index of the track under the pointer.
    view->onDropEffect = [&effects] (const juce::String& payload, int track) { effects.add (payload + "@" + juce::String (track)); };
    view->onDrumsAdded = [&drumsAdded] { ++drumsAdded; };

    const auto drop = [this] (const juce::String& text, juce::Point<int> lanesPoint) { dragDescription (text, lanesPoint); };

    drop ("drumstyle:rock", at (0.0, 0));
    ASSERT_EQ (s->trackCount(), 2) << "an audio track does not take drums";
    EXPECT_TRUE (s->hasDrumKit (1));
    EXPECT_EQ (drumsAdded, 1);
    EXPECT_EQ (view->getNumHeaders(), 2);

    drop ("drumstyle:rock", at (20.0, 1));
    EXPECT_EQ (s->trackCount(), 2);
    EXPECT_EQ (s->track (1)->getClips().size(), 2) << "a drum track takes them";

    // The song has no track 5, so this drop must not reach the handler; the next one, on track 1,
    // is the only one recorded.
    drop ("effect:chain:Warm vocal", at (1.0, 5));
    drop ("effect:reverb", at (1.0, 1));
    EXPECT_EQ (effects, juce::StringArray ("reverb@1"));

    juce::DragAndDropTarget::SourceDetails other ("lyrics:hello", nullptr, {});
    EXPECT_FALSE (view->isInterestedInDragSource (other));
}

TEST_F (ArrangeTest, DeletingAnEmptyTrackAsksNothingAndATrackWithARecordingAsks)
{
    addTracks ({ "Guitar" });
    s->beginEdit ("Add track");
    s->addTrack ("Empty", false);
    // Clears the step that added the track, so that the delete is the one step left to compare
    // below.
    clearUndo();
    show();

    view->confirmDeleteTrack (1);
    ASSERT_TRUE (pumpUntil ([this] { return s->trackCount() == 1; }));
    EXPECT_EQ (view->getNumHeaders(), 1);
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Delete track"));

    view->confirmDeleteTrack (0);
    juce::AlertWindow* alert = nullptr;
    ASSERT_TRUE (pumpUntil ([&alert]
    {
        alert = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        return alert != nullptr;
    }));
    EXPECT_EQ (alert->getName(), "Delete \"Guitar\"?");
    // The description is the title, a full stop and the message, which is why it contains "?.".
    EXPECT_EQ (alert->getDescription(), "Delete \"Guitar\"?. The track and its 1 recording will be removed from the song. "
                                        "The audio files stay in the song's Audio folder.");
    auto* cancel = findChild<juce::TextButton> (*alert, [] (juce::TextButton& b) { return b.getButtonText() == "Cancel"; });
    ASSERT_NE (cancel, nullptr);
    mouse.click (*cancel);
    // The track count is read after the alert has gone, so that a delete set off by the answer
    // would have shown.
    ASSERT_TRUE (pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
    EXPECT_EQ (s->trackCount(), 1);
}

} // namespace qm::test
