/*
 * Checks the helpers that find or make a drum track, put a pattern clip on it and build its kit
 * menu, and the colour table that tracks take their colours from. Tests set up tracks in a real
 * song, clear the undo list where they go on to count steps, and then compare the result, the
 * selection and the names of the undo steps. The folder chooser is replaced by a hook that only
 * stores the callback, so a test can change the song between opening the chooser and answering it.
 */
#include "tests/drums/panels/DrumUiTestKit.h"

using namespace qm;
using qm::test::choose;
using qm::test::menuTexts;

namespace
{
class DrumTrackFunctionsTest : public qm::test::DrumUiTest
{
protected:
    // The callback of the latest launch. It stays here after a call, so one launch can be answered
    // several times.
    std::function<void (const juce::File&)> chooserHandler;
    int chooserLaunches = 0;

    void SetUp() override
    {
        DrumUiTest::SetUp();
        drumui::setFolderChooserForTesting ([this] (std::function<void (const juce::File&)> handler)
        {
            ++chooserLaunches;
            chooserHandler = std::move (handler);
        });
    }

    // The hook captures this fixture, so it has to be gone before the fixture is.
    void TearDown() override    { drumui::setFolderChooserForTesting ({}); }

    /** Drum tracks with these names, in order, after whatever is there. */
    void addDrumTracks (std::initializer_list<const char*> names)
    {
        for (auto* name : names)
            ASSERT_NE (s->addDrumTrack (name), nullptr);
    }

    // Searches by name because tests move and delete tracks, which makes indices unreliable. The
    // named track must carry a kit, as the result of drumKitOf is used directly.
    juce::String kitOf (const juce::String& trackName)
    {
        for (int i = 0; i < s->trackCount(); ++i)
            if (s->track (i)->getName() == trackName)
                return s->drumKitOf (i)->kitId.get();

        return "no track";
    }

    juce::File soundsFolder (const juce::String& name)
    {
        // The folder must really be on disk, since a chosen path that doesn't exist is ignored by
        // the kit menu. EXPECT is used because ASSERT can't return from a function with a result.
        auto folder = temp.getChildFile (name);
        EXPECT_TRUE (folder.createDirectory().wasOk());
        return folder;
    }
};
} // namespace

TEST (TrackColour, EntriesWrapOverTheEightColours)
{
    // The index wraps in both directions: 8 gives entry 0 again and 9 entry 1, while -1 gives
    // entry 7 and -8 entry 0.
    const struct { int index; juce::uint32 argb; } cases[] = {
        { 0, 0xff8b6cff }, { 3, 0xffffb648 }, { 7, 0xffa3e635 }, { 8, 0xff8b6cff }, { 9, 0xffff4fa3 }, { -1, 0xffa3e635 }, { -8, 0xff8b6cff },
    };

    for (const auto& c : cases)
        EXPECT_EQ (trackColour (c.index).getARGB(), c.argb) << c.index;
}

TEST_F (DrumTrackFunctionsTest, DrumTrackForMakesOneColouredTrackInOneStep)
{
    // With false it only looks, so a song without a drum track gives -1.
    EXPECT_EQ (drumui::drumTrackFor (*s, selection, false), -1);
    s->addTrack ("Vocal", false);
    clearUndo();

    EXPECT_EQ (drumui::drumTrackFor (*s, selection, true), 1);
    // The second call finds the track the first one made, so there are still two tracks and one
    // undo step.
    EXPECT_EQ (drumui::drumTrackFor (*s, selection, true), 1);
    ASSERT_EQ (s->trackCount(), 2);
    EXPECT_EQ (s->track (1)->getName(), "Drums");
    EXPECT_EQ (s->track (1)->getColour().getARGB(), 0xffffb648);
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Add drum track"));

    s->undo();
    EXPECT_EQ (s->trackCount(), 1);
    EXPECT_EQ (s->track (0)->getColour(), juce::Colour()) << "the colour went with the track";
}

TEST_F (DrumTrackFunctionsTest, DrumTrackForPrefersTheSelectedDrumTrackAndIgnoresOneWithoutAKit)
{
    s->addTrack ("Vocal", false);
    addDrumTracks ({ "A", "B" });

    // Track 0 has no kit, and -1 and 7 are no tracks at all, so these fall back to the first drum
    // track, 1. Only a selected drum track, such as 2, is taken instead.
    const struct { int selected, expected; } cases[] = { { -1, 1 }, { 0, 1 }, { 1, 1 }, { 2, 2 }, { 7, 1 } };

    for (const auto& c : cases)
    {
        selection.selectTrack (c.selected);
        EXPECT_EQ (drumui::drumTrackFor (*s, selection, true), c.expected) << c.selected;
    }

    EXPECT_EQ (s->trackCount(), 3);
}

TEST_F (DrumTrackFunctionsTest, NothingIsMadeWhileRecording)
{
    startRecording();
    // Read after recording has started, so that a difference later on can only come from the
    // refused calls.
    const auto undoSteps = undoNames (*s);
    juce::String error;

    EXPECT_EQ (drumui::drumTrackFor (*s, selection, true), -1);
    EXPECT_EQ (drumui::addDrumsAt (*s, selection, "rock", -1, 0.0, error), nullptr);
    EXPECT_EQ (error, "Drums can't be added while recording.");
    EXPECT_EQ (s->trackCount(), 1);
    EXPECT_EQ (undoNames (*s), undoSteps);

    stopRecording();
}

TEST_F (DrumTrackFunctionsTest, AddDrumsAtMakesTheTrackAndPatternInOneStepAtTheBarStart)
{
    s->addTrack ("Vocal", false);
    clearUndo();
    juce::String error;

    // 120 bpm in 4/4: bars are 2 s long, so 3 s lies in the bar from 2 s.
    auto* clip = drumui::addDrumsAt (*s, selection, "rock", 0, 3.0, error);

    ASSERT_NE (clip, nullptr);
    EXPECT_TRUE (error.isEmpty());
    // Making the track, colouring it and adding the clip share one step, so no separate "Add drum
    // track" appears and the single undo below removes the track too.
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Add drums"));
    ASSERT_EQ (s->trackCount(), 2);
    EXPECT_EQ (s->track (1)->getName(), "Drums");
    EXPECT_EQ (s->track (1)->getColour().getARGB(), 0xffffb648);
    EXPECT_DOUBLE_EQ (clip->getPosition().getStart(), 2.0);
    // Four bars of 2 s from 2 s end at 10 s.
    EXPECT_DOUBLE_EQ (clip->getPosition().getEnd(), 10.0);
    EXPECT_EQ (Session::drumPatternOf (*clip)->bars, 4);
    EXPECT_EQ (selection.clip, clip->itemID);
    EXPECT_EQ (selection.track, 1);

    s->undo();
    EXPECT_EQ (s->trackCount(), 1);
}

TEST_F (DrumTrackFunctionsTest, AddDrumsAtUsesTheNextFreeBarOfTheDrumTrack)
{
    s->addTrack ("Vocal", false);
    addDrumTracks ({ "A", "B" });
    juce::String error;

    // The clips stay, so each case builds on those before it. On track 1 the first fills 2 to 10
    // s, the second 10 to 18 s, and the last, asked for at 11 s, starts at 18 s. A preferred drum
    // track wins over the selected one.
    const struct { int preferred, selected; double position; int expectedTrack; double expectedStart; } cases[] = {
        { -1, -1, 3.0, 1, 2.0 },     // the first drum track, at the bar's start
        { 0, -1, 3.0, 1, 10.0 },     // no kit on the preferred track; the bar is taken, so after the clip
        { 2, -1, 0.5, 2, 0.0 },
        { -1, 2, 7.9, 2, 8.0 },      // the selected drum track, past the clip that covers its bar
        { 1, 2, 11.0, 1, 18.0 },
    };

    for (const auto& c : cases)
    {
        selection.selectTrack (c.selected);
        auto* clip = drumui::addDrumsAt (*s, selection, "funk", c.preferred, c.position, error);

        ASSERT_NE (clip, nullptr);
        EXPECT_EQ (s->trackIndexOf (*clip), c.expectedTrack) << c.position;
        EXPECT_DOUBLE_EQ (clip->getPosition().getStart(), c.expectedStart) << c.position;
        EXPECT_EQ (selection.clip, clip->itemID);
        EXPECT_EQ (selection.track, c.expectedTrack);
    }

    EXPECT_EQ (s->trackCount(), 3);
    EXPECT_TRUE (error.isEmpty());
}

TEST_F (DrumTrackFunctionsTest, AnUnknownStyleIsReported)
{
    juce::String error;

    // Without a drum track the call would have to make one first, so the count of 0 shows that a
    // failure leaves no empty track behind.
    for (const auto withTrack : { false, true })
    {
        if (withTrack)
            addDrumTracks ({ "A" });

        selection.clear();
        error.clear();
        EXPECT_EQ (drumui::addDrumsAt (*s, selection, "no-such-style", -1, 0.0, error), nullptr);
        EXPECT_EQ (error, "Couldn't add the drums.");
        EXPECT_EQ (s->trackCount(), withTrack ? 1 : 0);
        EXPECT_FALSE (selection.clip.isValid());
    }
}

TEST_F (DrumTrackFunctionsTest, KitMenuListsTheKitsAndChangesTheKit)
{
    juce::Component chip;
    s->addTrack ("Vocal", false);
    addDrumTracks ({ "A" });

    EXPECT_EQ (drumui::kitMenu (*s, 0, chip).getNumItems(), 0) << "no kit, no menu";
    EXPECT_EQ (menuTexts (drumui::kitMenu (*s, 1, chip)),
               juce::StringArray ({ "# Drum kit", "* Classic machine", "  Electronic", "  Studio", "---", "  Load a folder of sounds..." }));

    const auto folder = soundsFolder ("My Kit");
    ASSERT_TRUE (s->setDrumKit (1, "folder:" + folder.getFullPathName()));
    // A folder kit isn't one of the built-in three, so it gets a ticked entry of its own, named
    // after the folder.
    EXPECT_EQ (menuTexts (drumui::kitMenu (*s, 1, chip)),
               juce::StringArray ({ "# Drum kit", "  Classic machine", "  Electronic", "  Studio", "* My Kit", "---",
                                    "  Load a folder of sounds..." }));

    clearUndo();
    choose (drumui::kitMenu (*s, 1, chip), "Studio");
    EXPECT_EQ (kitOf ("A"), "studio");
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Change drum kit"));

    // An action whose component has gone does nothing.
    auto gone = std::make_unique<juce::Component>();
    const auto menu = drumui::kitMenu (*s, 1, *gone);
    gone.reset();
    choose (menu, "Electronic");
    choose (menu, "Load a folder of sounds...");
    EXPECT_EQ (kitOf ("A"), "studio");
    EXPECT_EQ (chooserLaunches, 0);
}

TEST_F (DrumTrackFunctionsTest, AChosenFolderLandsOnTheTrackTheMenuWasFor)
{
    juce::Component chip;
    const auto folder = soundsFolder ("Garage");
    const auto folderKit = "folder:" + folder.getFullPathName();

    // The tracks move while the chooser is open: the folder still lands on "B".
    addDrumTracks ({ "A", "B", "C" });
    choose (drumui::kitMenu (*s, 1, chip), "Load a folder of sounds...");
    ASSERT_EQ (chooserLaunches, 1);
    auto& state = s->edit->state;
    // Puts "B" before "A", without an undo step. Index 1 now means "A", so a callback that kept
    // the index would change the wrong kit.
    state.moveChild (state.indexOf (s->track (1)->state), state.indexOf (s->track (0)->state), nullptr);
    ASSERT_EQ (s->track (0)->getName(), "B");
    chooserHandler (folder);
    EXPECT_EQ (kitOf ("B"), folderKit);
    EXPECT_EQ (kitOf ("A"), "classic");

    // "C" is deleted meanwhile: nothing changes, although another track now has its index.
    s->setDrumKit (0, "classic");
    // The order is now B, A, C, so index 2 is "C".
    choose (drumui::kitMenu (*s, 2, chip), "Load a folder of sounds...");
    s->deleteTrack (2);
    chooserHandler (folder);
    EXPECT_EQ (kitOf ("A"), "classic");
    EXPECT_EQ (kitOf ("B"), "classic");

    // Only an existing folder counts, and only while the component lives.
    choose (drumui::kitMenu (*s, 0, chip), "Load a folder of sounds...");
    // One launch is answered three times: with no file, a missing path and a plain file.
    chooserHandler (juce::File());
    chooserHandler (folder.getChildFile ("missing"));
    ASSERT_TRUE (folder.getChildFile ("kick.wav").replaceWithText ("not a folder"));
    chooserHandler (folder.getChildFile ("kick.wav"));
    EXPECT_EQ (kitOf ("B"), "classic");

    auto gone = std::make_unique<juce::Component>();
    choose (drumui::kitMenu (*s, 0, *gone), "Load a folder of sounds...");
    gone.reset();
    chooserHandler (folder);
    EXPECT_EQ (kitOf ("B"), "classic");
    // One launch each for "B", for the deleted "C", for the three refused answers and for the
    // component that went away.
    EXPECT_EQ (chooserLaunches, 4);
}
