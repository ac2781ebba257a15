/*
 * Checks that writes made directly to a track's controls take their place in the undo history
 * beside named edits and open gestures. A table pairs each control's write with a reader that
 * turns the result into text, and the first test runs the rows one by one against an opened
 * session. The second puts many writes inside one UndoGesture, whose scope decides where an undo
 * step ends. Both tests first add a track at index 0, because the take and send calls find their
 * track by that index.
 */
#include "tests/song/SessionTestKit.h"

#include "engine/plugins/VolumeAndPanPlugin.h"
#include "song/KaraokeTakes.h"
#include "song/UndoGesture.h"

using namespace qm;
using qm::test::SessionTest;

namespace
{
/** A control's write straight to a track, and what it reads back as. */
struct DirectWrite
{
    const char* name;
    std::function<void (Session&, eng::AudioTrack&)> write;
    // Text lets decibels, flags and colours share one comparison; the fixed number of decimals
    // also absorbs tiny rounding in the fader's conversion.
    std::function<juce::String (eng::AudioTrack&)> read;
};

const std::vector<DirectWrite>& directWrites()
{
    // The two take rows ignore the track passed in and write to index 0, so a row's reader matches
    // its write only when that track is track 0.
    static const std::vector<DirectWrite> writes {
        { "volume", [] (Session& s, eng::AudioTrack& t) { UndoGesture::directWrite (s, [&t] { t.getVolumePlugin()->setVolumeDb (-12.0f); }); },
                    [] (eng::AudioTrack& t) { return juce::String (t.getVolumePlugin()->getVolumeDb(), 1); } },
        { "pan", [] (Session& s, eng::AudioTrack& t) { UndoGesture::directWrite (s, [&t] { t.getVolumePlugin()->setPan (-0.5f); }); },
                 [] (eng::AudioTrack& t) { return juce::String (t.getVolumePlugin()->getPan(), 2); } },
        { "mute", [] (Session& s, eng::AudioTrack& t) { UndoGesture::directWrite (s, [&t] { t.setMute (true); }); },
                  [] (eng::AudioTrack& t) { return juce::String ((int) t.isMuted()); } },
        { "solo", [] (Session& s, eng::AudioTrack& t) { UndoGesture::directWrite (s, [&t] { t.setSolo (true); }); },
                  [] (eng::AudioTrack& t) { return juce::String ((int) t.isSolo()); } },
        { "colour", [] (Session& s, eng::AudioTrack& t) { UndoGesture::directWrite (s, [&t] { t.setColour (juce::Colours::orange); }); },
                    [] (eng::AudioTrack& t) { return t.getColour().toString(); } },
        { "take volume", [] (Session& s, eng::AudioTrack&) { takes::setVolume (s, 0, -12.0f); },
                         [] (eng::AudioTrack& t) { return juce::String (t.getVolumePlugin()->getVolumeDb(), 1); } },
        { "take audible", [] (Session& s, eng::AudioTrack&) { takes::setAudible (s, 0, false); },
                          [] (eng::AudioTrack& t) { return juce::String ((int) t.isMuted()); } },
    };
    return writes;
}
} // namespace

TEST_F (SessionTest, ADirectWriteIsAStepOfItsOwnThatAnEarlierUndoLeavesAlone)
{
    for (const auto& row : directWrites())
    {
        SCOPED_TRACE (row.name);
        auto s = open();
        ASSERT_NE (s, nullptr);
        // It has to be a take's name: the take functions leave other tracks alone, and their two
        // rows would then stop at the check that the write changed something.
        ASSERT_NE (s->addTrack ("Your vocal", false), nullptr);
        auto& t = *s->track (0);
        const auto before = row.read (t);

        s->renameTrack (0, "Your vocal - Lead");
        row.write (*s, t);
        const auto written = row.read (t);
        // Without a visible change, the comparisons after undo would pass even if nothing had been
        // undone.
        ASSERT_NE (written, before);
        EXPECT_FALSE (s->isGestureOpen());

        s->undo();
        EXPECT_EQ (t.getName(), "Your vocal - Lead") << "the write went back before the rename";
        EXPECT_EQ (row.read (t), before);

        s->undo();
        EXPECT_EQ (t.getName(), "Your vocal");
        EXPECT_EQ (row.read (t), before);

        // The first redo brings back the rename, the second the write.
        s->redo();
        s->redo();
        EXPECT_EQ (row.read (t), written);
    }
}

TEST_F (SessionTest, InsideAGestureDirectWritesAndSendsJoinItAndLeaveItOpen)
{
    auto s = open();
    ASSERT_NE (s, nullptr);
    ASSERT_NE (s->addTrack ("Guitar", false), nullptr);
    auto& volume = *s->track (0)->getVolumePlugin();
    s->renameTrack (0, "Lead");
    const auto stepsBefore = undoNames (*s).size();

    {
        UndoGesture drag (*s);
        drag.begin ({});

        // Nine writes, from -1 to -9 dB; -10 fails the loop condition, so the drag ends at -9 dB.
        for (float db = -1.0f; db > -10.0f; db -= 1.0f)
            UndoGesture::directWrite (*s, [&volume, db] { volume.setVolumeDb (db); });

        EXPECT_TRUE (s->isGestureOpen()) << "a write inside the drag closed it";
    }

    {
        UndoGesture drag (*s);
        drag.begin ("Send level");

        for (float db = -40.0f; db < 0.0f; db += 5.0f)
            ASSERT_TRUE (s->setSendLevel (0, 0, db));
    }

    EXPECT_FALSE (s->isGestureOpen());
    const auto names = undoNames (*s);
    // Seventeen writes add two steps. The names come newest first, and the unnamed volume drag
    // shows up as an empty string.
    EXPECT_EQ (names.size(), stepsBefore + 2) << "one step per drag";
    EXPECT_EQ (names[0], "Send level");
    EXPECT_EQ (names[1], "");
    EXPECT_EQ (names[2], "Rename track");

    // Takes back the send drag alone: the send reads -100 dB again, as if unset, while the fader
    // keeps the -9 dB of the drag before.
    s->undo();
    EXPECT_FLOAT_EQ (s->sendLevel (0, 0), -100.0f);
    EXPECT_NEAR (volume.getVolumeDb(), -9.0f, 0.01f);

    s->undo();
    EXPECT_NEAR (volume.getVolumeDb(), 0.0f, 0.01f);
    EXPECT_EQ (s->track (0)->getName(), "Lead");
}
