#include "tests/karaoke/TakesTestKit.h"

#include "tests/plugins/PanelTestKit.h"

namespace qm::test
{
// A take recorded from the input: its switch mutes it and saves, its bar sets its level in one undo
// step saved at release, the voice row's switch hears yourself, and its name opens the rename sheet.
TEST_F (KaraokeTakesTest, ARecordedTakeIsSwitchedLevelledAndNamedFromItsRow)
{
    openWithTakes (0);
    recordTake (48000);
    ASSERT_EQ (panel().getRows().size(), 2u);
    EXPECT_EQ (panel().getRows()[1].track, 2);
    EXPECT_EQ (panel().countText(), "1 recording");

    mouse.click (panel(), { 222, row1 + 23 });
    EXPECT_TRUE (session().track (2)->isMuted());
    EXPECT_FALSE (session().hasUnsavedChanges());
    EXPECT_TRUE (panel().statusText (panel().getRows()[1]).endsWith ("  (off)"));

    mouse.down (panel(), { 50, row1 + 74 });
    mouse.drag (panel(), { 90, row1 + 74 });
    mouse.drag (panel(), { 120, row1 + 74 });
    EXPECT_NEAR (volumeOf (2), 1.5f, 0.01f);
    mouse.up (panel(), { 120, row1 + 74 });
    EXPECT_FALSE (session().hasUnsavedChanges()) << "saved at release";
    session().undo();
    EXPECT_NEAR (volumeOf (2), 0.0f, 0.01f) << "one press, one step";

    // A click without a drag sets and saves a level too.
    mouse.click (panel(), { 90, row1 + 74 });
    EXPECT_NEAR (volumeOf (2), -12.0f, 0.01f);
    EXPECT_FALSE (session().hasUnsavedChanges());

    const bool hearing = session().hearYourself;
    mouse.click (panel(), { 222, row0 + 23 });
    EXPECT_NE (session().hearYourself, hearing);
    EXPECT_EQ (settings->getBoolValue ("hearYourself", hearing), ! hearing);

    mouse.doubleClick (panel(), { 100, row0 + 20 });
    pumpMessageLoop (10);
    EXPECT_EQ (inside().sheet(), nullptr) << "the voice row is named as it records";
    mouse.doubleClick (panel(), { 100, row1 + 20 });
    ASSERT_TRUE (sheetShows ("Name this take"));
    EXPECT_EQ (shownSheet().editor().getText(), "Take 1");
}

// While a take records, the voice row turns red with the take's name and time, as seen on the page.
TEST_F (KaraokeTakesTest, TheVoiceRowTurnsRedWhileRecording)
{
    openWithTakes (2);
    device().setInputSignal (0, [] (juce::int64 i) { return 0.4f * (float) std::sin ((double) i * 0.05); });
    ASSERT_TRUE (mouse.key (*view, juce::KeyPress ('r', {}, 'r')));
    device().pumpSamples (48000);
    pumpMessageLoop (30);
    inside().tick();

    const auto& voice = panel().getRows()[0];
    EXPECT_EQ (voice.name, "Take 3");
    EXPECT_TRUE (panel().statusText (voice).startsWith ("Recording  0:0"));
    const auto at = panel().getPosition() + juce::Point<int> (13, row0 + 56);
    const auto edge = snapshot (*view).getPixelAt (at.x, at.y);
    EXPECT_GT (edge.getRed(), 180);
    EXPECT_LT (edge.getGreen(), 120);
    saveScreenshot (*view, "karaoke-takes-recording.png");
    mouse.key (*view, juce::KeyPress ('r', {}, 'r'));
}

TEST_F (KaraokeTakesTest, ANameIsCleanedAndAnEmptyOneChangesNothing)
{
    openWithTakes (1);

    struct Case { juce::String typed, track; };

    const Case cases[] {
        { "Ana", "Your vocal - Ana" },
        { "  Bo/Cy:Di  ", "Your vocal - Bo-Cy-Di" },
        { "../up", "Your vocal - ..-up" },
        { "two\nlines", "Your vocal - two lines" },
        { juce::String::repeatedString ("x", 200), "Your vocal - " + juce::String::repeatedString ("x", 60) },
        { "   ", "Your vocal - " + juce::String::repeatedString ("x", 60) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        mouse.doubleClick (panel(), { 100, row1 + 20 });
        ASSERT_TRUE (sheetShows ("Name this take"));
        answerSheet (c.typed);
        EXPECT_EQ (session().track (2)->getName(), c.track);
        EXPECT_FALSE (session().hasUnsavedChanges());
        EXPECT_EQ (panel().getRows()[1].name, c.track.fromFirstOccurrenceOf ("Your vocal - ", false, false));
    }
}

// Deleting a take moves the tracks after it: the next recording, both level sliders and the other
// take still act on their own tracks. The take that records next cannot be deleted.
TEST_F (KaraokeTakesTest, DeletingATakeKeepsEveryControlOnItsTrack)
{
    openWithTakes (2);
    auto in = inside();
    ASSERT_EQ (in.voiceTrack(), 4);

    panel().onDelete (2);
    ASSERT_TRUE (sheetShows ("Delete Take 1?"));
    EXPECT_EQ (shownSheet().text(), "It's taken out of this song. The recording itself stays in the song's Audio folder.");
    answerSheet();

    EXPECT_EQ (trackNames(), juce::StringArray ({ "Backing - Takes", "Original vocal - Takes", "Your vocal - Take 2", "Your vocal - Take 3" }));
    EXPECT_EQ (in.voiceTrack(), 3);
    EXPECT_FALSE (session().hasUnsavedChanges());
    EXPECT_EQ (song.getChildFile ("Audio").findChildFiles (juce::File::findFiles, false, "one second*").size(), 2) << "the recordings stay";

    panel().onDelete (3);
    ASSERT_TRUE (sheetShows ("Delete Take 3?"));
    answerSheet();
    EXPECT_EQ (session().trackCount(), 4) << "the take that records next stays";

    in.originalSlider().setValue (100.0, juce::sendNotificationSync);
    EXPECT_FALSE (session().track (1)->isMuted());
    in.musicSlider().setValue (-12.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (volumeOf (0), -12.0f);

    mouse.click (panel(), { 222, row1 + 23 });
    EXPECT_TRUE (session().track (2)->isMuted()) << "Take 2's switch";

    recordTake (24000);
    EXPECT_EQ (session().track (3)->getClips().size(), 1) << "recorded on the voice track";
    EXPECT_EQ (in.voiceTrack(), 4);
}

// A sheet's answer acts only on the take it was asked for, in the song it was asked in.
TEST_F (KaraokeTakesTest, SheetsActOnlyOnTheirSongAndTake)
{
    const auto other = makeSong ("Other", 4.0);
    openWithTakes (2);

    // Another song opened while each sheet is up.
    for (const auto* title : { "Name this take", "Delete Take 1?" })
    {
        SCOPED_TRACE (title);

        if (juce::String (title) == "Name this take")
            panel().onRename (2);
        else
            panel().onDelete (2);

        ASSERT_TRUE (sheetShows (title));
        view->openSong (other);
        ASSERT_EQ (session().folder.folder, other);
        const auto before = trackNames();
        answerSheet ("Renamed");
        EXPECT_EQ (trackNames(), before);
        EXPECT_FALSE (editOf (other).loadFileAsString().contains ("Renamed"));
        view->openSong (song);
        EXPECT_EQ (trackNames().size(), 5);
    }

    // A take that moved meanwhile is still the one renamed.
    inside().stopTimer();
    inside().tick();
    panel().onRename (3);
    ASSERT_TRUE (sheetShows ("Name this take"));
    EXPECT_EQ (shownSheet().editor().getText(), "Take 2");
    session().deleteTrack (2);
    answerSheet ("Ana");
    EXPECT_EQ (trackNames()[2], "Your vocal - Ana");

    // And a take deleted meanwhile is deleted nowhere else.
    panel().onDelete (2);
    ASSERT_TRUE (sheetShows ("Delete Ana?"));
    session().deleteTrack (2);
    const auto before = trackNames();
    answerSheet();
    EXPECT_EQ (trackNames(), before);
}
} // namespace qm::test
