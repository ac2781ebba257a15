/*
 * Checks how a session creates, changes and renders drum clips. A clip keeps its pattern as text
 * and a seed in its state, while the notes in its MIDI sequence are rendered from the pattern for
 * the clip's current length. The tests therefore compare both sides, and use the undo names to
 * show that each operation is one step. At 120 bpm in 4/4 a beat lasts 0.5 s and a bar 2 s, which
 * the times below rely on.
 */
#include "tests/song/SessionTestKit.h"

#include "drums/DrumKitPlugin.h"

using namespace qm;

namespace
{
/** A fresh song at 120 bpm in 4/4 with nothing to undo. */
class DrumsTest : public qm::test::OpenSongTest
{
protected:

    // Stepping by stepsPerBeat reaches the first step of each beat, which gives four kicks in the
    // default pattern.
    static DrumPattern kickOnEveryBeat()
    {
        DrumPattern pattern;

        for (int step = 0; step < pattern.stepCount(); step += pattern.stepsPerBeat)
            pattern.setVelocity (drums::lanes::kick, step, 100);

        return pattern;
    }

    // Casting to a reference throws if the clip is not a MIDI clip, so a wrong clip cannot pass as
    // one without notes.
    static juce::Array<double> noteBeats (eng::Clip& clip)
    {
        juce::Array<double> beats;

        for (auto* note : dynamic_cast<eng::MidiClip&> (clip).getSequence().getNotes())
            beats.add (note->getStartBeat());

        return beats;
    }

    // A clip without the property reads as 0.
    static int seedOf (const eng::Clip& clip)    { return clip.state[keys::drumSeed]; }
};
} // namespace

TEST_F (DrumsTest, AddDrumsIsOneStepMakingTheDrumTrackAndTheStyleClip)
{
    auto* clip = s->addDrums ("rock", 0.0, 1);

    ASSERT_NE (clip, nullptr);
    // Track, kit and clip all arrive under this one name, so the single undo below removes
    // everything.
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Add drums"));
    ASSERT_EQ (s->trackCount(), 1);
    EXPECT_EQ (s->track (0)->getName(), "Drums");
    EXPECT_TRUE (s->hasDrumKit (0));
    // The kit turns notes into sound, so it has to come before the plugins that process that
    // sound.
    EXPECT_EQ (s->track (0)->pluginList.indexOf (s->drumKitOf (0)), 0);
    EXPECT_EQ (clip->getName(), "Rock");
    EXPECT_NEAR (clip->getPosition().getLength(), 2.0, 1e-9);     // one 4/4 bar at 120 bpm
    EXPECT_FALSE (noteBeats (*clip).isEmpty());

    s->undo();
    EXPECT_EQ (s->trackCount(), 0);
}

TEST_F (DrumsTest, RefusalsLeaveNoUndoStep)
{
    EXPECT_EQ (s->addDrums ("no-such-style", 0.0, 1), nullptr);
    s->addTrack ("Vocal", false);
    clearUndo();
    EXPECT_EQ (s->addStylePattern (0, "rock", 0.0, 1), nullptr);        // no drum kit
    EXPECT_EQ (s->addDrumPattern (0, kickOnEveryBeat(), 0.0, "Beat"), nullptr);
    auto plain = s->track (0)->insertMIDIClip ("Plain", { 0.0, 2.0 });
    clearUndo();
    // Changing a kit needs one to be there already: track 0 has none and track 7 does not exist.
    EXPECT_FALSE (s->setDrumKit (0, "classic"));
    EXPECT_FALSE (s->setDrumKit (7, "classic"));
    EXPECT_FALSE (s->setDrumPattern (*plain, kickOnEveryBeat()));

    EXPECT_TRUE (undoNames (*s).isEmpty());
    // The vocal track is still alone, so the unknown style did not leave an empty drum track
    // behind.
    EXPECT_EQ (s->trackCount(), 1);
}

TEST_F (DrumsTest, EachClipGetsItsOwnSeedWhichSurvivesEdits)
{
    ASSERT_NE (s->addDrumTrack ("Beat"), nullptr);
    ASSERT_TRUE (s->setDrumKit (0, "classic"));
    auto* first = s->addDrumPattern (0, kickOnEveryBeat(), 0.0, "One");
    auto* second = s->addDrumPattern (0, kickOnEveryBeat(), 2.0, "Two");
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    // The two patterns are equal, so the difference can come only from the clips.
    EXPECT_NE (seedOf (*first), seedOf (*second));

    const auto seed = seedOf (*first);
    auto edited = kickOnEveryBeat();
    // One snare on step 4 joins the four kicks, hence the five notes expected below.
    edited.setVelocity (drums::lanes::snare, 4, 90);
    ASSERT_TRUE (s->setDrumPattern (*first, edited));

    EXPECT_EQ (seedOf (*first), seed);
    EXPECT_EQ (s->drumPatternOf (*first), edited);
    EXPECT_EQ (noteBeats (*first).size(), 5);
    EXPECT_EQ (undoNames (*s), juce::StringArray ({ "Edit drum pattern", "Add drum pattern", "Add drum pattern",
                                                    "Change drum kit", "Add drum track" }));     // newest first

    s->undo();
    EXPECT_EQ (s->drumPatternOf (*first), kickOnEveryBeat());
    EXPECT_EQ (Session::drumPatternTextOf (*first), kickOnEveryBeat().toText());

    // Only drum clips have a pattern text; a damaged text is no pattern.
    auto plain = s->track (0)->insertMIDIClip ("Plain", { 8.0, 10.0 });
    EXPECT_TRUE (Session::drumPatternTextOf (*plain).isEmpty());
    EXPECT_FALSE (s->drumPatternOf (*plain));
    // Writes the text straight into the state, past setDrumPattern(). The raw text can still be
    // read, but it yields no pattern.
    second->state.setProperty (keys::drumPattern, "drums2 4 4 1", nullptr);
    EXPECT_EQ (Session::drumPatternTextOf (*second), "drums2 4 4 1");
    EXPECT_FALSE (s->drumPatternOf (*second));
}

TEST_F (DrumsTest, NextFreeBarStartsAtABarLineNoClipCovers)
{
    ASSERT_NE (s->addDrumTrack ("Beat"), nullptr);
    // 5.3 lies in the bar from 4.0 to 6.0, which is free, so the result goes back to 4.0.
    EXPECT_DOUBLE_EQ (s->nextFreeBar (0, 5.3), 4.0);
    EXPECT_DOUBLE_EQ (s->nextFreeBar (5, 5.3), 4.0);      // no track: just the bar start

    s->track (0)->insertMIDIClip ("Long", { 4.0, 9.0 });
    // The clip covers the bar lines at 4, 6 and 8 and ends inside the last of those bars, so the
    // next free line is 10.0.
    EXPECT_DOUBLE_EQ (s->nextFreeBar (0, 5.3), 10.0);

    s->track (0)->insertMIDIClip ("A", { 10.0, 12.0 });
    s->track (0)->insertMIDIClip ("B", { 12.0, 14.0 });
    // The search runs on across adjoining clips. B ends exactly at 14.0, which leaves that bar
    // line free.
    EXPECT_DOUBLE_EQ (s->nextFreeBar (0, 4.5), 14.0);
}

TEST_F (DrumsTest, ATrimmedClipRendersOnlyItsPartAndALongerOneRepeats)
{
    ASSERT_NE (s->addDrumTrack ("Beat"), nullptr);
    auto* clip = s->addDrumPattern (0, kickOnEveryBeat(), 0.0, "Beat");
    ASSERT_NE (clip, nullptr);
    ASSERT_EQ (noteBeats (*clip).size(), 4);

    // One second is two beats, so the kicks on beats 0 and 1 remain. A note on beat 2 would start
    // just where the clip ends and is left out.
    ASSERT_TRUE (s->trimEnd (*clip, 1.0));     // half a bar
    const auto half = noteBeats (*clip);
    ASSERT_EQ (half.size(), 2);

    for (auto beat : half)
        EXPECT_LT (beat, 2.0);

    // Four seconds are eight beats, or two rounds of the pattern. The kicks cut by the first trim
    // return because the notes are rendered again from the full pattern.
    ASSERT_TRUE (s->trimEnd (*clip, 4.0));
    EXPECT_EQ (noteBeats (*clip).size(), 8);
}
