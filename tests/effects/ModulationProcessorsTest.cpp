/*
 * Checks the flanger, phaser, tremolo, vibrato and rotary effects against values that follow from
 * their settings. Most tests go through one helper that makes a new processor, renders a copy of
 * the input and returns it, so no state passes from one call to the next. The inputs are chosen to
 * make the modulation readable: impulses show delays, a constant shows a gain curve, and noise
 * shows whether two renders are the same.
 */
#include <gtest/gtest.h>

#include "effects/RotaryProcessor.h"
#include "tests/effects/ProcessorTestKit.h"
#include "tests/support/TestSupport.h"

#include <cmath>

using namespace qm;
using namespace qm::test;

namespace
{
    // Takes the input by value, so the caller's buffer stays as it was and can be rendered again
    // with other settings.
    juce::AudioBuffer<float> rendered (const char* id, const std::vector<float>& p, juce::AudioBuffer<float> input,
                                       double rate = 48000.0, double bpm = 120.0)
    {
        auto processor = fx::make (id);
        fx::render (*processor, input, p, rate, 256, bpm);
        return input;
    }

    juce::AudioBuffer<float> constant (int numSamples, float value = 1.0f)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);

        return buffer;
    }

    /** Local minima of the channel below the level, at least a few milliseconds apart. */
    int dips (const juce::AudioBuffer<float>& buffer, int channel, float below)
    {
        int count = 0;
        bool inside = false;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const bool low = buffer.getSample (channel, i) < below;
            count += low && ! inside ? 1 : 0;
            inside = low;
        }

        return count;
    }
}

TEST (FlangerProcessor, WithoutSweepItIsAFixedCombAtTheDelay)
{
    // 1 ms + 0.05 ms at 48 kHz: 50.4 samples, read between samples 50 and 51.
    const auto p = [] (float feedback)
    {
        return fx::params ("flanger", { { "depth", 0 }, { "delay", 1 }, { "feedback", feedback }, { "mix", 100 } });
    };

    const auto plain = rendered ("flanger", p (0), fx::impulse (2, 400, 0));

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (plain.getSample (ch, 50), 0.6f, 1.0e-5f);
        EXPECT_NEAR (plain.getSample (ch, 51), 0.4f, 1.0e-5f);
        // With the mix at 100 none of the dry impulse may come through; it would show here as a
        // 1.0 at sample 0.
        EXPECT_NEAR (plain.getMagnitude (ch, 0, 400), 0.6f, 1.0e-5f);
    }

    // Negative feedback turns the recirculated echoes over.
    const auto inverted = rendered ("flanger", p (-95), fx::impulse (2, 400, 0));
    const auto positive = rendered ("flanger", p (95), fx::impulse (2, 400, 0));
    // The second pass arrives after 2 x 50.4 = 100.8 samples, so sample 101 is where it is
    // strongest. Its sign is that of the feedback.
    EXPECT_LT (inverted.getSample (0, 101), -0.1f);
    EXPECT_GT (positive.getSample (0, 101), 0.1f);
}

TEST (FlangerProcessor, TheSidesSweepAQuarterCycleApart)
{
    // The same signal on both sides comes out different: the right sweep runs ahead.
    auto same = fx::noise (2, 48000, 0.5f, 3);
    // Both sides start out equal, so whatever difference comes out is made by the sweep.
    same.copyFrom (1, 0, same, 0, 0, 48000);
    const auto both = rendered ("flanger", fx::params ("flanger", { { "rate", 2 }, { "depth", 100 }, { "mix", 50 } }), same);

    float difference = 0.0f;
    for (int i = 0; i < 48000; ++i)
        difference = std::max (difference, std::abs (both.getSample (0, i) - both.getSample (1, i)));

    EXPECT_GT (difference, 0.1f);
}

TEST (PhaserProcessor, SettingsOutsideJuceLimitsAreHeldAtThem)
{
    const auto input = fx::noise (2, 9600, 0.5f);
    const auto with = [&input] (float rate, float centre)
    {
        return rendered ("phaser", fx::params ("phaser", { { "rate", rate }, { "centre", centre }, { "mix", 100 } }), input);
    };

    // A centre of 20 Hz must sound like 50 Hz, and a rate of 0 like 0.01 Hz.
    EXPECT_TRUE (identical (with (1, 20), with (1, 50)));
    EXPECT_TRUE (identical (with (0, 800), with (0.01f, 800)));
    // Settings inside the limits must still make a difference; otherwise the two checks above
    // would also pass for an effect that ignores them.
    EXPECT_FALSE (identical (with (1, 800), with (1, 50)));

    // One channel runs through the processor's own two-channel copy.
    juce::AudioBuffer<float> mono (1, 9600);
    mono.copyFrom (0, 0, input, 0, 0, 9600);
    const auto monoOut = rendered ("phaser", fx::params ("phaser", { { "mix", 100 } }), mono);
    const auto stereoOut = rendered ("phaser", fx::params ("phaser", { { "mix", 100 } }), input);
    EXPECT_TRUE (identical (monoOut, stereoOut, 0, 0, 9600));
}

TEST (TremoloProcessor, DipsOncePerCycleAtTheSyncedOrFreeRate)
{
    // The expected count is the rate times the two seconds rendered. At 120 bpm there are 2 beats
    // or 4 eighths a second, which makes 8 dips.
    const struct { float sync, rate; double bpm; int cycles; } cases[] =
    {
        { 4, 2, 120.0, 8 },     // 1/8 at 120 bpm: four a second
        { 4, 3, 0.0, 6 },       // no tempo: the rate
        { 0, 5, 120.0, 10 },
        { 0, 0.01f, 120.0, 0 }, // held at 0.05 Hz: no full cycle in two seconds
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.cycles);
        const auto out = rendered ("tremolo", fx::params ("tremolo", { { "sync", c.sync }, { "rate", c.rate }, { "depth", 100 },
                                                                       { "shape", 0 }, { "stereo", 0 } }),
                                   constant (96000), 48000.0, c.bpm);
        // Each cycle starts at full level and reaches zero at its middle, so no dip falls on the
        // edge of the buffer.
        EXPECT_EQ (dips (out, 0, 0.01f), c.cycles);
        EXPECT_LT (out.getMagnitude (0, 0, 96000), 1.0f + 1.0e-6f);
    }

    // At 0.05 Hz the level after two seconds: 1 - (0.5 - 0.5 cos (2 pi 0.1)).
    const auto slow = rendered ("tremolo", fx::params ("tremolo", { { "sync", 0 }, { "rate", 0.01f }, { "depth", 100 } }), constant (96000));
    // This works out to about 0.905. A rate not held at 0.05 Hz would leave the level near 0.996,
    // far outside the tolerance.
    EXPECT_NEAR (slow.getSample (0, 95999), 0.5 + 0.5 * std::cos (juce::MathConstants<double>::twoPi * 0.1), 1.0e-3);
}

TEST (TremoloProcessor, ShapesAndStereoOffset)
{
    const auto out = [] (float shape, float stereo)
    {
        return rendered ("tremolo", fx::params ("tremolo", { { "sync", 0 }, { "rate", 1 }, { "depth", 100 }, { "shape", shape },
                                                             { "stereo", stereo } }), constant (48000));
    };

    // 180 degrees: one side is loud while the other is quiet.
    const auto opposite = out (0, 180);
    // The two levels are 0.5 + 0.5 cos and 0.5 - 0.5 cos of the same phase, so they add up to 1 at
    // every moment.
    for (int i = 0; i < 48000; i += 1000)
        ASSERT_NEAR (opposite.getSample (0, i) + opposite.getSample (1, i), 1.0f, 1.0e-4f) << i;

    // Triangle: level falls linearly, halfway down a quarter cycle in; square: mostly at the extremes.
    const auto triangle = out (1, 0);
    // At 1 Hz a cycle has 48000 samples, so sample 11999 ends the first quarter.
    EXPECT_NEAR (triangle.getSample (0, 11999), 0.5f, 1.0e-3f);

    const auto square = out (2, 0);
    int extremes = 0;
    for (int i = 0; i < 48000; ++i)
        extremes += square.getSample (0, i) > 0.95f || square.getSample (0, i) < 0.05f ? 1 : 0;

    // The rest is left for softened edges. A sine would spend only about 29 % of its time this
    // close to the extremes and a triangle 10 %, so neither passes as a square.
    EXPECT_GT (extremes, 48000 * 7 / 10);
}

TEST (VibratoProcessor, AtNoDepthItIsTheReportedDelay)
{
    auto processor = fx::make ("vibrato");
    auto buffer = fx::noise (2, 4800, 0.5f);
    const auto input = buffer;
    fx::render (*processor, buffer, fx::params ("vibrato", { { "depth", 0 } }), 48000.0);

    EXPECT_EQ (processor->getLatencySeconds(), 0.0035);
    // 3.5 ms at 48 kHz are 168 samples, so at depth 0 the output can be compared sample for
    // sample.
    EXPECT_TRUE (fx::equalsDelayed (buffer, input, 0, 168));
    EXPECT_TRUE (fx::equalsDelayed (buffer, input, 1, 168));

    // Full depth sweeps an impulse train's copies between 0.5 and 6.5 ms late.
    auto clicks = fx::impulse (2, 48000, 0);
    // The clicks are 480 samples or 10 ms apart. That is more than the longest delay of 6.5 ms, so
    // each delayed copy lands before the next click.
    for (int i = 0; i < 48000; i += 480)
        clicks.setSample (0, i, 1.0f);

    const auto swept = rendered ("vibrato", fx::params ("vibrato", { { "rate", 2 }, { "depth", 100 } }), clicks);
    int earliest = 1000, latest = 0;

    // Within each slot the largest sample marks the delayed click, and its distance from the
    // slot's start is the delay at that moment. The last slot is left out.
    for (int i = 0; i + 480 < 48000; i += 480)
    {
        const auto lag = (int) std::distance (swept.getReadPointer (0, i),
                                              std::max_element (swept.getReadPointer (0, i), swept.getReadPointer (0, i + 480)));
        earliest = std::min (earliest, lag);
        latest = std::max (latest, lag);
    }

    // 0.5 ms and 6.5 ms at 48 kHz are 24 and 312 samples. The two samples of tolerance allow for
    // clicks that miss the exact turning points of the sweep.
    EXPECT_NEAR (earliest, 24, 2);
    EXPECT_NEAR (latest, 312, 2);
}

TEST (RotaryProcessor, HornAndDrumSpinUpWithTheirTimeConstants)
{
    for (const double rate : fx::sampleRates)
    {
        SCOPED_TRACE (rate);
        effects::RotaryProcessor rotary;
        // The buffer lasts 0.6 s, one time constant of the horn at this acceleration, so the speed
        // read afterwards is about 4.53 Hz.
        auto buffer = fx::noise (2, (int) (rate * 0.6), 0.2f);
        EXPECT_FLOAT_EQ (rotary.getHornHz(), 0.8f);
        fx::render (rotary, buffer, fx::params ("rotary", { { "speed", 1 }, { "accel", 1 } }), rate);

        // 63 % of the way from 0.8 to 6.7 Hz after 0.6 x the spin-up time.
        EXPECT_NEAR (rotary.getHornHz(), 0.8 + (6.7 - 0.8) * (1.0 - std::exp (-1.0)), 0.01);
    }

    auto mono = fx::noise (1, 4096, 0.5f);
    const auto input = mono;
    fx::render (*fx::make ("rotary"), mono, fx::params ("rotary"), 48000.0);
    // A one-channel buffer has to come out untouched.
    EXPECT_TRUE (identical (mono, input));
}
