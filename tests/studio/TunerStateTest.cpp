/*
 * Feeds hand-made pitch readings straight into a TunerState and checks the texts, cents and
 * in-tune flag it gives back, with no audio or window involved. The helper builds a reading whose
 * last member is true, while a value-initialised one stands for a miss. The first test carries one
 * state through a whole sequence, so its steps depend on their order.
 */
#include "studio/TunerState.h"

#include <gtest/gtest.h>

namespace qm
{
namespace
{
PitchReading reading (const char* note, int octave, float cents, float hz = 440.0f)
{
    return { hz, note, octave, cents, true };
}
} // namespace

TEST (TunerState, ReadingsAreSmoothedOnOneNoteAndHeldForASecond)
{
    TunerState fresh;
    EXPECT_FALSE (fresh.hasPitch());
    EXPECT_EQ (fresh.noteText(), "-");
    EXPECT_EQ (fresh.frequencyText(), "Play a single note");
    EXPECT_EQ (fresh.centsText(), "");

    TunerState a;
    a.feed (reading ("A", 4, 0.0f));
    EXPECT_EQ (a.noteText(), "A");
    EXPECT_EQ (a.getOctave(), 4);
    EXPECT_EQ (a.frequencyText(), "440.0 Hz");
    EXPECT_EQ (a.centsText(), "+0 cents");
    EXPECT_TRUE (a.isInTune());

    // A steady +10 after 0 on the same note closes in; the bottom line shows the smoothed value.
    for (auto expected : { 4.0f, 6.4f, 7.84f })
    {
        // Each feed covers 40% of the remaining distance to 10: 0 + 4 = 4, 4 + 2.4 = 6.4, 6.4 +
        // 1.44 = 7.84, which the text then rounds to +8.
        a.feed (reading ("A", 4, 10.0f, 442.5f));
        EXPECT_NEAR (a.getCents(), expected, 1.0e-4f);
    }

    EXPECT_EQ (a.centsText(), "+8 cents");
    EXPECT_EQ (a.frequencyText(), "442.5 Hz");

    a.feed (reading ("A#", 4, -12.0f, 458.0f));
    EXPECT_FLOAT_EQ (a.getCents(), -12.0f) << "another note is not smoothed";
    EXPECT_EQ (a.centsText(), "-12 cents");

    for (int miss = 1; miss <= 15; ++miss)
    {
        a.feed ({});
        ASSERT_EQ (a.noteText(), "A#") << "miss " << miss;
    }

    // The sixteenth miss in a row ends the hold.
    a.feed ({});
    EXPECT_FALSE (a.hasPitch());
    EXPECT_EQ (a.noteText(), "-");
    EXPECT_EQ (a.frequencyText(), "Play a single note");

    a.feed (reading ("A#", 4, 20.0f));
    EXPECT_FLOAT_EQ (a.getCents(), 20.0f) << "a note after the hold starts afresh";
}

TEST (TunerState, InTuneMeansWithinFiveCents)
{
    const std::pair<float, bool> rows[] { { 4.9f, true }, { 5.0f, false }, { -4.9f, true }, { -5.0f, false }, { 0.0f, true } };

    for (auto [cents, inTune] : rows)
    {
        TunerState t;
        t.feed (reading ("E", 2, cents, 82.4f));
        EXPECT_EQ (t.isInTune(), inTune) << cents;
    }

    TunerState silent;
    silent.feed ({});
    EXPECT_FALSE (silent.isInTune());
}
} // namespace qm
