/*
 * Pins down the drum pattern model: normalising of sizes, bounded velocity access, the text
 * format, changes of resolution and length, and expansion into timed events. Small builders at the
 * top make patterns and texts for the tests. The text tests go through toText and fromText in both
 * directions, while the expansion tests start from a pattern and look at the beats and velocities
 * that expand returns. Swing and humanize stay at 0 unless a test sets them, so the other
 * expansion tests see exact grid positions.
 */
#include <gtest/gtest.h>

#include "drums/DrumPattern.h"

#include <cmath>

using qm::DrumPattern;
namespace drums = qm::drums;
namespace lanes = qm::drums::lanes;

namespace
{
    // The header holds the version tag, beats per bar, steps per beat, bars, swing, the eighths
    // flag, humanize and the beat unit. Eleven lanes follow in lane order with two hex digits a
    // step, so the kick's 64 is velocity 100 on step 0 and the snare's 7c is 124 on step 2.
    const juce::String exampleText = "drums2 2 2 1 0.5000 1 0.1200 4|64000000|00007c00|00000000|00000000|00000000"
                                     "|00000000|00000000|00000000|00000000|00000000|00000000";

    DrumPattern examplePattern()
    {
        DrumPattern p (2, 2, 1, 4);
        p.swing = 0.5f;
        p.swingEighths = true;
        p.humanize = 0.12f;
        p.setVelocity (lanes::kick, 0, 100);
        p.setVelocity (lanes::snare, 2, 124);
        return p;
    }

    // The text of an empty pattern of the given header, with every lane of `steps` steps.
    juce::String emptyText (const juce::String& header, int steps, int laneCount = 11)
    {
        // The header is not parsed, so `steps` must be given to match it, or not to match it when
        // a test wants a text that is refused.
        juce::String text = header;

        for (int i = 0; i < laneCount; ++i)
            text << "|" << juce::String::repeatedString ("00", steps);

        return text;
    }

    DrumPattern randomPattern (juce::Random& random, bool largest = false)
    {
        // The ranges given to nextInt exclude their end, so { 1, 17 } yields 1 to 16 beats. The
        // largest pattern takes the upper limit of each size.
        const int units[] { 4, 8 };
        const int resolutions[] { 2, 4, 8 };
        DrumPattern p (largest ? 16 : random.nextInt ({ 1, 17 }),
                       largest ? 8 : resolutions[random.nextInt (3)],
                       largest ? 64 : random.nextInt ({ 1, 9 }),
                       units[random.nextInt (2)]);
        p.swing = random.nextFloat();
        p.swingEighths = random.nextBool();
        p.humanize = random.nextFloat();

        for (int lane = 0; lane < drums::numLanes; ++lane)
            for (int step = 0; step < p.stepCount(); ++step)
                if (random.nextInt (3) == 0)
                    p.setVelocity (lane, step, random.nextInt ({ 1, 128 }));

        return p;
    }

    DrumPattern singleHit (int stepsPerBeat, int step, int lane = lanes::kick, int velocity = 100)
    {
        // With a single hit in the pattern, the first expanded event is known to be that hit.
        DrumPattern p (4, stepsPerBeat, 1, 4);
        p.setVelocity (lane, step, velocity);
        return p;
    }
}

TEST (DrumLanes, NotesNamesAndReverseMap)
{
    // Indexed by lane number, so the order matters here as much as the values.
    const int notes[] { 36, 38, 37, 39, 42, 46, 45, 47, 50, 49, 51 };
    const char* names[] { "Kick", "Snare", "Rim", "Clap", "Closed hat", "Open hat", "Low tom", "Mid tom", "High tom", "Crash", "Ride" };

    for (int lane = 0; lane < drums::numLanes; ++lane)
    {
        EXPECT_EQ (drums::noteForLane (lane), notes[lane]);
        EXPECT_EQ (drums::laneForNote (notes[lane]), lane);
        EXPECT_EQ (drums::laneName (lane), names[lane]);
    }

    // Notes between the drum notes, such as 43 and 44, have no lane in this map.
    for (int note : { 0, 35, 40, 41, 43, 44, 48, 57, 59, 127 })
        EXPECT_FALSE (drums::laneForNote (note).has_value()) << note;
}

TEST (DrumPattern, ConstructorNormalises)
{
    struct Case { int beats, steps, bars, unit; int wantBeats, wantSteps, wantBars, wantUnit; };
    // Beats are clamped to 1..16 and bars to 1..64. Steps per beat other than 2, 4 or 8 become 4,
    // and so does a beat unit other than 4 or 8.
    const Case cases[] {
        { 0, 3, 100, 6,     1, 4, 64, 4 },
        { 16, 8, 64, 8,     16, 8, 64, 8 },
        { 17, 2, 0, 4,      16, 2, 1, 4 },
        { -5, 16, -1, 2,    1, 4, 1, 4 },
    };

    for (const auto& c : cases)
    {
        const DrumPattern p (c.beats, c.steps, c.bars, c.unit);
        EXPECT_EQ (p.beatsPerBar, c.wantBeats);
        EXPECT_EQ (p.stepsPerBeat, c.wantSteps);
        EXPECT_EQ (p.bars, c.wantBars);
        EXPECT_EQ (p.beatUnit, c.wantUnit);
        EXPECT_EQ (p.swing, 0.0f);
        EXPECT_FALSE (p.swingEighths);
        EXPECT_EQ (p.humanize, 0.0f);

        // Lanes are sized from the normalised values: the first case gives 1 * 4 * 64 = 256 steps.
        for (const auto& lane : p.lanes)
            EXPECT_EQ ((int) lane.size(), c.wantBeats * c.wantSteps * c.wantBars);

        EXPECT_TRUE (p.isEmpty());
    }
}

TEST (DrumPattern, VelocityAccessIsClampedAndBounded)
{
    DrumPattern p (4, 4, 1, 4);
    // The pattern has steps 0 to 15. Velocities are clamped to 0..127, and writes to step 16 or -1
    // are ignored.
    p.setVelocity (lanes::snare, 3, 500);
    p.setVelocity (lanes::snare, 4, -7);
    p.setVelocity (lanes::snare, 16, 100);
    p.setVelocity (lanes::snare, -1, 100);

    EXPECT_EQ (p.velocity (lanes::snare, 3), 127);
    EXPECT_EQ (p.velocity (lanes::snare, 4), 0);
    EXPECT_EQ (p.velocity (lanes::snare, 16), 0);
    EXPECT_EQ (p.velocity (lanes::snare, -1), 0);
    EXPECT_FALSE (p.isEmpty());

    // Fields written directly never let a reader run off a lane.
    auto stretched = p;
    // The pattern now claims 32 steps while its lanes still hold 16, so the missing half has to
    // read as silence.
    stretched.bars = 2;
    EXPECT_EQ (stretched.expand (8.0, 1).size(), 1u);
    EXPECT_EQ (stretched.velocity (lanes::snare, 20), 0);

    auto q = p;
    EXPECT_EQ (p, q);
    // Equality tolerates a swing difference of 0.0009 but not 0.0011. The text keeps four
    // decimals, and this slack lets a reparsed pattern equal its source.
    q.swing = 0.0009f;
    EXPECT_EQ (p, q);
    q.swing = 0.0011f;
    EXPECT_NE (p, q);
}

TEST (DrumPatternText, ExamplesAreByteExact)
{
    EXPECT_EQ (examplePattern().toText(), exampleText);
    EXPECT_EQ (DrumPattern (4, 4, 1, 4).toText(), emptyText ("drums2 4 4 1 0.0000 0 0.0000 4", 16));

    const auto parsed = DrumPattern::fromText (exampleText);
    ASSERT_TRUE (parsed.has_value());
    EXPECT_EQ (*parsed, examplePattern());

    // The older tag has no beat unit in its header, and the reader fills in 4.
    const auto old = DrumPattern::fromText ("drums1 2 2 1 0.5 1 0.12|64000000|00007c00|00000000|00000000|00000000"
                                            "|00000000|00000000|00000000|00000000|00000000|00000000");
    ASSERT_TRUE (old.has_value());
    EXPECT_EQ (*old, examplePattern());
    EXPECT_EQ (old->beatUnit, 4);
}

TEST (DrumPatternText, RejectsMalformedText)
{
    // The version tag fixes the number of header tokens, and there must be eleven lanes of exactly
    // two digits per step. A text that breaks this is refused as a whole, unlike a number out of
    // range, which is clamped.
    const juce::String rejected[] {
        "",
        emptyText ("drums2 4  4 1 0.0000 0 0.0000 4", 16),       // doubled space
        emptyText ("drums2 4 4 1 0.0000 0 0.0000", 16),          // drums2 with 7 tokens
        emptyText ("drums1 4 4 1 0.0000 0 0.0000 4", 16),        // drums1 with 8 tokens
        emptyText ("drums3 4 4 1 0.0000 0 0.0000 4", 16),
        emptyText ("Drums2 4 4 1 0.0000 0 0.0000 4", 16),
        emptyText ("drums2 4 4 1 0.0000 0 0.0000 4", 16, 10),    // 11 fields
        emptyText ("drums2 4 4 1 0.0000 0 0.0000 4", 16, 12),    // 13 fields
        emptyText ("drums2 4 4 1 0.0000 0 0.0000 4", 16).dropLastCharacters (1),
        emptyText ("drums2 4 4 1 0.0000 0 0.0000 4", 16) + "0",
        emptyText ("drums2 20 4 1 0.0000 0 0.0000 4", 20),       // 20 beats read as 16: lanes too long
        emptyText ("drums2 4 4 1 0.0000 0 0.0000 4", 16) + "|",
    };

    for (const auto& text : rejected)
        EXPECT_FALSE (DrumPattern::fromText (text).has_value()) << text.substring (0, 60);
}

TEST (DrumPatternText, ClampsFieldValues)
{
    struct Case { juce::String swing; float want; };
    // Finite values are clamped to 0..1, but infinity gives 0.0 like text that is no number, not
    // 1.0.
    const Case swings[] { { "1.5", 1.0f }, { "-0.2", 0.0f }, { "nan", 0.0f }, { "inf", 0.0f }, { "-inf", 0.0f },
                          { "abc", 0.0f }, { "0.25", 0.25f } };

    for (const auto& c : swings)
    {
        const auto p = DrumPattern::fromText (emptyText ("drums2 4 4 1 " + c.swing + " 0 " + c.swing + " 4", 16));
        ASSERT_TRUE (p.has_value()) << c.swing;
        EXPECT_EQ (p->swing, c.want) << c.swing;
        EXPECT_EQ (p->humanize, c.want) << c.swing;
    }

    // The lane length is checked against the clamped header: 20 beats become 16, 3 steps become 4
    // and 0 bars become 1, so each lane needs 64 steps.
    const auto clamped = DrumPattern::fromText (emptyText ("drums2 20 3 0 0 7 0 16", 16 * 4));
    ASSERT_TRUE (clamped.has_value());
    EXPECT_EQ (clamped->beatsPerBar, 16);
    EXPECT_EQ (clamped->stepsPerBeat, 4);
    EXPECT_EQ (clamped->bars, 1);
    EXPECT_EQ (clamped->beatUnit, 4);
    EXPECT_TRUE (clamped->swingEighths);

    auto laneText = emptyText ("drums2 1 2 1 0 0 0 4", 2);
    // Replaces the kick's two steps. ff is 255 and clamps to 127, while zz is not hex and reads as
    // 0 without the text being refused.
    laneText = laneText.replaceSection (laneText.indexOfChar ('|') + 1, 4, "ffzz");
    const auto hex = DrumPattern::fromText (laneText);
    ASSERT_TRUE (hex.has_value());
    EXPECT_EQ (hex->velocity (lanes::kick, 0), 127);
    EXPECT_EQ (hex->velocity (lanes::kick, 1), 0);
}

TEST (DrumPatternText, RandomPatternsRoundTrip)
{
    // The fixed seed makes a failing pattern repeatable, and the index in the message tells which
    // one it was.
    juce::Random random (1234);

    for (int i = 0; i < 200; ++i)
    {
        const auto p = randomPattern (random, i == 0);
        const auto text = p.toText();
        const auto back = DrumPattern::fromText (text);
        ASSERT_TRUE (back.has_value()) << i;
        EXPECT_EQ (*back, p) << i;
        // Rounding to four decimals may happen just once: writing the reparsed pattern must give
        // the same text again.
        EXPECT_EQ (back->toText(), text) << i;
    }

    const auto largest = randomPattern (random, true);
    // 16 beats * 8 steps * 64 bars is 8192 steps, and at two digits a step one lane takes 16384
    // characters.
    EXPECT_EQ (largest.stepCount(), 8192);
    EXPECT_EQ (largest.toText().fromFirstOccurrenceOf ("|", false, false).upToFirstOccurrenceOf ("|", false, false).length(),
               16384);
}

TEST (DrumPattern, ChangesResolutionAndLength)
{
    DrumPattern p (4, 4, 1, 4);
    p.swing = 0.3f;
    p.humanize = 0.2f;
    p.swingEighths = true;

    for (int step = 0; step < 16; ++step)
        p.setVelocity (lanes::closedHat, step, 10 + step);

    // Halving the resolution keeps the even steps and drops the odd ones. Step 6 with velocity 16
    // becomes step 3, and returns to step 6 on the way back.
    const auto there = p.withStepsPerBeat (2);
    EXPECT_EQ (there.stepCount(), 8);
    const auto back = there.withStepsPerBeat (4);

    for (int step = 0; step < 16; ++step)
        EXPECT_EQ (back.velocity (lanes::closedHat, step), step % 2 == 0 ? 10 + step : 0) << step;

    EXPECT_EQ (back.swing, p.swing);
    EXPECT_TRUE (back.swingEighths);
    EXPECT_EQ (back.humanize, p.humanize);

    const auto finer = p.withStepsPerBeat (8);
    for (int step = 0; step < 16; ++step)
    {
        EXPECT_EQ (finer.velocity (lanes::closedHat, 2 * step), 10 + step);
        EXPECT_EQ (finer.velocity (lanes::closedHat, 2 * step + 1), 0);
    }

    // An unsupported resolution ends up as 4, as in the constructor.
    EXPECT_EQ (p.withStepsPerBeat (5).stepsPerBeat, 4);

    // Six steps a bar, with a different velocity at the start of each bar to tell the two apart.
    DrumPattern two (3, 2, 2, 8);
    two.setVelocity (lanes::kick, 0, 1);
    two.setVelocity (lanes::kick, 6, 2);
    const auto three = two.withBars (3);
    EXPECT_EQ (three.bars, 3);
    EXPECT_EQ (three.beatUnit, 8);
    EXPECT_EQ (three.velocity (lanes::kick, 0), 1);
    EXPECT_EQ (three.velocity (lanes::kick, 6), 2);
    // Added bars repeat the pattern from its beginning, so the third bar copies the first and not
    // the second.
    EXPECT_EQ (three.velocity (lanes::kick, 12), 1);

    const auto one = two.withBars (1);
    EXPECT_EQ (one.stepCount(), 6);
    EXPECT_EQ (one.velocity (lanes::kick, 0), 1);
}

TEST (DrumPatternExpand, LengthLimitsAndOrder)
{
    const auto p = singleHit (4, 0);
    EXPECT_TRUE (p.expand (0.0, 1).empty());
    EXPECT_TRUE (p.expand (-3.0, 1).empty());

    DrumPattern busy (4, 4, 1, 4);
    for (int step = 0; step < 16; ++step)
        busy.setVelocity (lanes::closedHat, step, 90);

    // Step 1 falls at beat 0.25, already past the end, so one event is left.
    const auto tiny = busy.expand (0.1, 7);
    ASSERT_EQ (tiny.size(), 1u);
    EXPECT_EQ (tiny[0].beat, 0.0);

    // Ten beats of a one-bar pattern: two full repetitions and half a bar, the hit at beat 10 left out.
    busy.setVelocity (lanes::kick, 0, 127);
    const auto events = busy.expand (10.0, 7);
    // 16 hats for each full bar, 8 for the half bar, and kicks at beats 0, 4 and 8 make 43 events.
    ASSERT_EQ (events.size(), 16u * 2 + 8 + 3);

    // Events on the same beat come in lane order, the kick ahead of the closed hat.
    EXPECT_EQ (events[0].lane, lanes::kick);
    EXPECT_EQ (events[1].lane, lanes::closedHat);
    EXPECT_EQ (events[0].velocity, 127);

    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ (events[i].length, 0.1);
        EXPECT_LT (events[i].beat, 10.0);
    }

    EXPECT_DOUBLE_EQ (events.back().beat, 9.75);
    // The first bar holds 17 events, indices 0 to 16. Index 17 is the kick at beat 4 and 18 the
    // hat beside it.
    EXPECT_DOUBLE_EQ (events[18].beat, 4.0);
}

TEST (DrumPatternExpand, SwingLandings)
{
    auto swungAt = [] (int stepsPerBeat, int step, float swing, bool eighths, int unit = 4)
    {
        DrumPattern p (4, stepsPerBeat, 1, unit);
        p.swing = swing;
        p.swingEighths = eighths;
        p.setVelocity (lanes::snare, step, 100);
        const auto events = p.expand (4.0, 0);
        // A lost hit gives -1.0, which matches none of the expected beats.
        return events.empty() ? -1.0 : events.front().beat;
    };

    // Full swing moves the middle of a pair from 1/2 to 2/3 of its length, and half swing goes
    // half of the way: 0.5 + 0.5 / 6 = 0.5833.
    EXPECT_NEAR (swungAt (2, 1, 0.5f, true), 0.5833333333, 1e-9);
    EXPECT_NEAR (swungAt (2, 3, 0.5f, true), 1.5833333333, 1e-9);
    EXPECT_NEAR (swungAt (2, 1, 1.0f, true), 0.6666666667, 1e-9);
    // Steps inside the first half are stretched along with it: 0.25 * 4/3 = 0.3333.
    EXPECT_NEAR (swungAt (4, 1, 1.0f, true), 0.3333333333, 1e-9);
    EXPECT_DOUBLE_EQ (swungAt (2, 2, 1.0f, true), 1.0);
    EXPECT_DOUBLE_EQ (swungAt (2, 1, 0.0f, true), 0.5);

    // Sixteenth swing: the pair is half a beat, its second note moves from 0.25 to 0.25 * 2/3 * 2.
    EXPECT_NEAR (swungAt (4, 1, 1.0f, false), 1.0 / 3.0, 1e-9);

    // Beat unit 8 with eighth swing: one swung pair is two beats.
    EXPECT_NEAR (swungAt (2, 2, 1.0f, true, 8), 4.0 / 3.0, 1e-9);
    // Step 1 lies at beat 0.5, a quarter into the two-beat pair, and is stretched by 4/3 as well.
    EXPECT_NEAR (swungAt (2, 1, 1.0f, true, 8), 2.0 / 3.0, 1e-9);

    EXPECT_DOUBLE_EQ (drums::swingWarp (0.5, 0.0), 0.5);
    EXPECT_DOUBLE_EQ (drums::swingWarp (1.0, 1.0), 1.0);
}

TEST (DrumPatternExpand, StepRandomValues)
{
    // Exact values pin the generator itself. A change to it would shift the hits of patterns
    // already humanized with a given seed.
    EXPECT_EQ (drums::stepRandom (0, 0, 0, 0), -1.0);
    EXPECT_NEAR (drums::stepRandom (1, 0, 0, 0), -0.0805554486, 5e-11);

    for (std::uint32_t i = 0; i < 1000; ++i)
    {
        const auto r = drums::stepRandom (i * 7919u, i, i * 3u, i + 31u);
        EXPECT_GE (r, -1.0);
        EXPECT_LE (r, 1.0 + 1e-6);
    }
}

TEST (DrumPatternExpand, HumanizeIsSeededAndBounded)
{
    DrumPattern p (4, 4, 2, 4);
    p.humanize = 0.12f;
    for (int lane = 0; lane < drums::numLanes; ++lane)
        for (int step = 0; step < p.stepCount(); step += 1 + lane % 3)
            p.setVelocity (lane, step, 64);

    // 24 beats are three passes over the two bars, so repeated steps are compared as well.
    const auto a = p.expand (24.0, 4242);
    const auto b = p.expand (24.0, 4242);
    const auto c = p.expand (24.0, 4243);
    ASSERT_EQ (a.size(), b.size());

    bool differs = false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ (a[i].beat, b[i].beat);
        EXPECT_EQ (a[i].velocity, b[i].velocity);
        // The largest velocity offset is 15 * 0.12 = 1.8, which rounds to 2.
        EXPECT_LE (std::abs (a[i].velocity - 64), 2);
        differs = differs || a[i].beat != c[i].beat;
    }
    EXPECT_TRUE (differs);

    // Seed arithmetic wraps: the top seed works like any other.
    EXPECT_EQ (p.expand (8.0, 0xffffffffu).size(), p.expand (8.0, 0).size());
}

TEST (DrumPatternExpand, HumanizeClampsBeatAndVelocity)
{
    // Find seeds whose offsets push a step-0 hit early, a loud hit up and a quiet hit down.
    auto timingOffset = [] (std::uint32_t seed) { return drums::stepRandom (seed, 0, 0, lanes::kick); };
    // Repeats the velocity formula that expand uses, with seed + 1 and lane + 31. The two have to
    // change together, or the seeds found below no longer reach the clamps.
    auto velocityOffset = [] (std::uint32_t seed)
    {
        return (int) std::nearbyint (15.0 * drums::stepRandom (seed + 1, 0, 0, lanes::kick + 31));
    };

    // Each search stops at the first seed with an offset of the wanted sign. The -0.1 limit leaves
    // the timing shift well clear of zero.
    std::uint32_t early = 0, louder = 0, quieter = 0;
    while (timingOffset (early) >= -0.1) ++early;
    while (velocityOffset (louder) <= 0) ++louder;
    while (velocityOffset (quieter) >= 0) ++quieter;

    auto hit = singleHit (4, 0, lanes::kick, 127);
    hit.humanize = 1.0f;
    // A hit pushed ahead of the pattern's start is held at beat 0.
    EXPECT_EQ (hit.expand (4.0, early).front().beat, 0.0);
    EXPECT_EQ (hit.expand (4.0, louder).front().velocity, 127);

    auto soft = singleHit (4, 0, lanes::kick, 1);
    soft.humanize = 1.0f;
    // A quiet hit stops at 1, since velocity 0 would mean no hit.
    EXPECT_EQ (soft.expand (4.0, quieter).front().velocity, 1);

    // A later hit moves by at most 0.02 beat times the amount.
    auto later = singleHit (4, 8, lanes::kick, 100);
    later.humanize = 0.5f;
    for (std::uint32_t seed = 0; seed < 50; ++seed)
        EXPECT_NEAR (later.expand (4.0, seed).front().beat, 2.0, 0.01 + 1e-12);
}
