/*
 * Exercises the functions that list, add, rename, level and mute a singer's takes in a karaoke
 * song. A take is a track known by its name and addressed by its index, so the tests rely on new
 * tracks landing after the existing ones. The fixture builds the song and one short WAV; placing
 * that WAV as a clip is what makes a take count as recorded. Results are read back both from
 * takes::list and from the tracks themselves, and some calls are repeated while the transport
 * records, when they must refuse.
 */
#include "tests/song/SessionTestKit.h"

#include "engine/playback/TransportControl.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "song/KaraokeTakes.h"

using namespace qm;

namespace
{
/** A karaoke song: "Backing - Song" (0), "Original vocal - Song" (1) and "Your vocal" (2). */
class KaraokeTakesTest : public qm::test::SessionTest
{
protected:
    std::unique_ptr<Session> s;
    juce::File take;

    // A fatal failure in here keeps the test body from running, so the tests use the session
    // without checking it. The 2 returned by setUpKaraoke is the index of the empty take.
    void SetUp() override
    {
        s = open();
        ASSERT_NE (s, nullptr);
        const auto backing = writeWav (temp.getChildFile ("stems/backing.wav"), 4.0);
        const auto vocals = writeWav (temp.getChildFile ("stems/vocals.wav"), 4.0);
        ASSERT_EQ (s->setUpKaraoke (backing, vocals, "Song"), 2);
        take = writeWav (temp.getChildFile ("takes/take.wav"), 2.0);
    }

    // Stands in for a real recording by importing the prepared two-second file, which gives the
    // clip an exact span without running the transport. A failed assertion ends this helper, not
    // the test that called it.
    void record (int trackIndex, double start = 1.0)
    {
        ASSERT_NE (s->importAudio (trackIndex, take, start), nullptr);
    }

    // Joins index and name, as in "4:Chorus", so one comparison covers which tracks are listed,
    // their names and their order.
    juce::StringArray takeNames() const
    {
        juce::StringArray names;

        for (const auto& info : takes::list (*s))
            names.add (juce::String (info.track) + ":" + info.name);

        return names;
    }

    // Looks at takes alone; an armed backing track would not show up here.
    juce::Array<int> armedTakes() const
    {
        juce::Array<int> armed;

        for (const auto& info : takes::list (*s))
            if (s->isArmed (info.track))
                armed.add (info.track);

        return armed;
    }

    juce::StringArray idsOf (int trackIndex) const      { return effectIds (*s, { trackIndex, {} }); }
};
} // namespace

TEST (TakeNames, OnlyTheSingersTracksInTheirOwnCase)
{
    // A take is called exactly "Your vocal" or starts with "Your vocal - ", even when nothing
    // follows the dash.
    const struct { const char* name; bool isTake; } rows[] = {
        { "Your vocal", true }, { "Your vocal - Take 2", true }, { "Your vocal - ", true },
        { "your vocal", false }, { "your vocal - Take 2", false }, { "Your vocal 2", false },
        { "Your vocal -Take 2", false }, { " Your vocal", false }, { "Backing - Your vocal", false },
    };

    for (const auto& row : rows)
        EXPECT_EQ (takes::isTakeName (row.name), row.isTake) << row.name;
}

TEST_F (KaraokeTakesTest, TheListShowsEachTakeTrackWithItsSpanLevelAndEffects)
{
    auto first = takes::list (*s);
    ASSERT_EQ (first.size(), 1u);
    EXPECT_EQ (first[0].track, 2);
    EXPECT_EQ (first[0].name, "Take 1");
    EXPECT_EQ (first[0].start, 0.0);
    EXPECT_EQ (first[0].end, 0.0);
    EXPECT_TRUE (first[0].audible);
    EXPECT_EQ (first[0].volumeDb, 0.0f);
    EXPECT_EQ (first[0].effectCount, 6);

    // The later clip goes in first, so the span must come from the earliest start and the latest
    // end: clips at 3.0 to 5.0 and 1.5 to 3.5 give 1.5 to 5.0.
    record (2, 3.0);
    record (2, 1.5);
    s->addTrack ("your vocal - quiet", false);
    s->addTrack ("Your vocal - Chorus", false);
    s->addTrack ("Your vocal", false);
    s->track (5)->getVolumePlugin()->setVolumeDb (-6.0f);
    s->track (5)->setMute (true);

    // Track 3 is left out for its lower-case name. Track 5 has no ending of its own and is shown
    // by its place among the takes, the third.
    EXPECT_EQ (takeNames(), juce::StringArray ({ "2:Take 1", "4:Chorus", "5:Take 3" }));
    const auto all = takes::list (*s);
    EXPECT_EQ (all[0].start, 1.5);
    EXPECT_EQ (all[0].end, 5.0);
    EXPECT_EQ (all[1].effectCount, 0);
    EXPECT_FALSE (all[2].audible);
    EXPECT_NEAR (all[2].volumeDb, -6.0f, 1.0e-4f);
}

TEST_F (KaraokeTakesTest, AddRecordsIntoAnEmptyLastTakeOrMakesTheNextArmedAloneOnTheSameInput)
{
    const auto inputs = s->inputNames();
    ASSERT_GE (inputs.size(), 2);
    s->edit->getUndoManager().clearUndoHistory();

    // The first take is still empty: it is used again.
    EXPECT_EQ (takes::add (*s, -1), 2);
    EXPECT_EQ (s->trackCount(), 3);
    EXPECT_EQ (armedTakes(), juce::Array<int> (2));

    // With that take recorded, a new track gets the karaoke chain.
    record (2);
    // Chosen to differ from the first input, which a take gets when there is none before it; the
    // new take reading this one shows that the input was carried over.
    s->setInput (2, inputs[1]);
    EXPECT_EQ (takes::add (*s, -1), 3);
    EXPECT_EQ (s->track (3)->getName(), "Your vocal - Take 2");
    EXPECT_EQ (idsOf (3), idsOf (2));
    EXPECT_EQ (s->inputName (3), inputs[1]);
    EXPECT_EQ (armedTakes(), juce::Array<int> (3));
    // Take 3 is still empty, so it is handed out again although another take is named as the
    // source, and the track count stays at 4.
    EXPECT_EQ (takes::add (*s, 2), 3);
    EXPECT_EQ (s->trackCount(), 4);

    // Copying from a take brings its effects and fader instead.
    record (3);
    // Makes this take differ from the standard chain of six effects; the five found on the next
    // take can then only be copies.
    s->removeEffect (s->effectsOf ({ 3, {} })[0]);
    s->track (3)->getVolumePlugin()->setVolumeDb (-5.0f);
    EXPECT_EQ (takes::add (*s, 3), 4);
    EXPECT_EQ (s->track (4)->getName(), "Your vocal - Take 3");
    EXPECT_EQ (idsOf (4), juce::StringArray ({ "compressor", "deesser", "eq", "reverb", "delay" }));
    EXPECT_NEAR (s->track (4)->getVolumePlugin()->getVolumeDb(), -5.0f, 1.0e-4f);
    EXPECT_EQ (armedTakes(), juce::Array<int> (4));

    // A track to copy from that is gone: the chain again.
    record (4);
    // Track 2 still has its untouched chain, which makes it the reference for the standard one.
    EXPECT_EQ (takes::add (*s, 42), 5);
    EXPECT_EQ (idsOf (5), idsOf (2));

    // Adding is refused with -1 while the transport records.
    ASSERT_TRUE (s->edit->getTransport().record (false, true));
    EXPECT_EQ (takes::add (*s, -1), -1);
    s->edit->getTransport().stop (true, false);
}

TEST_F (KaraokeTakesTest, ASongWithoutTakesGetsItsFirstOnTheFirstInput)
{
    // Leaves the backing and the original vocal, so there is no earlier take to inherit an input
    // or effects from. The new track is named "Take 1" in full, unlike the bare "Your vocal" of
    // the set-up.
    s->deleteTrack (2);
    ASSERT_TRUE (takes::list (*s).empty());

    EXPECT_EQ (takes::add (*s, -1), 2);
    EXPECT_EQ (s->track (2)->getName(), "Your vocal - Take 1");
    EXPECT_EQ (s->inputName (2), s->inputNames()[0]);
    EXPECT_TRUE (s->isArmed (2));
    EXPECT_EQ (takeNames(), juce::StringArray ("2:Take 1"));
}

TEST_F (KaraokeTakesTest, RenamingTrimsCutsAndKeepsPathSeparatorsOutOfTheName)
{
    const auto seventy = juce::String::repeatedString ("0123456789", 7);
    // The rows run in order on the same track, and each accepted name replaces the whole ending of
    // the one before. Tabs become blanks, the ending is cut to 60 characters, and separators turn
    // into dashes while dots stay. Text that is blank after trimming is refused.
    const struct { juce::String given, expected; } rows[] = {
        { "  Chorus\tTwo \r\n", "Your vocal - Chorus Two" },
        { seventy, "Your vocal - " + seventy.substring (0, 60) },
        { "Already clean", "Your vocal - Already clean" },
        { "../../outside", "Your vocal - ..-..-outside" },
        { "a/b\\c:d", "Your vocal - a-b-c-d" },
        { " \t\r\n ", "" },
    };

    for (const auto& row : rows)
    {
        // Read anew for each row, because a refused rename must leave the name the previous row
        // set.
        const auto before = s->track (2)->getName();
        EXPECT_EQ (takes::rename (*s, 2, row.given), row.expected.isNotEmpty()) << row.given;
        EXPECT_EQ (s->track (2)->getName(), row.expected.isNotEmpty() ? row.expected : before) << row.given;
    }

    // The blank last row changed nothing, so the name from the row before it remains.
    EXPECT_EQ (takeNames(), juce::StringArray ("2:a-b-c-d"));
    // Track 0 exists but is no take, and there is no track 9; both are refused alike.
    EXPECT_FALSE (takes::rename (*s, 0, "Lead"));
    EXPECT_FALSE (takes::rename (*s, 9, "Lead"));
    EXPECT_EQ (s->track (0)->getName(), "Backing - Song");

    ASSERT_TRUE (s->edit->getTransport().record (false, true));
    EXPECT_FALSE (takes::rename (*s, 2, "Lead"));
    s->edit->getTransport().stop (true, false);
}

TEST_F (KaraokeTakesTest, VolumeIsClampedAndOnlyTakesChange)
{
    // Above the take's limit of 12 dB the fader's own top, +6 dB, holds.
    const struct { float given, expected; } rows[] = { { 20.0f, 6.0f }, { -80.0f, -60.0f }, { -6.5f, -6.5f } };

    // At the low end, -80 dB is raised to -60 dB; -6.5 dB lies within the range and passes
    // unchanged.
    for (const auto& row : rows)
    {
        takes::setVolume (*s, 2, row.given);
        EXPECT_NEAR (s->track (2)->getVolumePlugin()->getVolumeDb(), row.expected, 1.0e-3f) << row.given;
    }

    takes::setAudible (*s, 2, false);
    EXPECT_FALSE (takes::list (*s)[0].audible);
    takes::setAudible (*s, 2, true);
    EXPECT_TRUE (takes::list (*s)[0].audible);

    // Neither track is a take, so nothing may change. The original vocal is muted from the set-up,
    // which is why the attempt on it is to make it audible: a call that got through would show.
    takes::setVolume (*s, 0, -20.0f);
    takes::setAudible (*s, 0, false);
    takes::setAudible (*s, 1, true);
    EXPECT_NEAR (s->track (0)->getVolumePlugin()->getVolumeDb(), 0.0f, 1.0e-4f);
    EXPECT_FALSE (s->track (0)->isMuted());
    EXPECT_TRUE (s->track (1)->isMuted());
}
