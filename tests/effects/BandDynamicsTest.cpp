/*
 * Checks the transient shaper and the multiband compressor against levels worked out by hand in
 * decibels. The shaper is run over whole buffers and its output compared with the input sample by
 * sample. The multiband's knee formula is tested first as a plain function, and its values then
 * serve as the expected reductions when sines are sent through the complete effect.
 */
#include <gtest/gtest.h>

#include "effects/MultibandProcessor.h"
#include "tests/effects/ProcessorTestKit.h"

#include <cmath>

using namespace qm;
using namespace qm::test;

TEST (TransientProcessor, OnlyTheOutputGainWhenNothingIsShaped)
{
    // No weights, or a steady sine once the followers have settled: only "output" applies.
    auto input = fx::noise (2, 9600, 0.5f);
    auto out = input;
    auto processor = fx::make ("transient");
    // With both weights at 0 the shaping gain must be exactly 1, leaving 10 to the power of -6 /
    // 20 = 0.501187 on every sample, from the first one on.
    fx::render (*processor, out, fx::params ("transient", { { "attack", 0 }, { "sustain", 0 }, { "output", -6 } }), 48000.0);

    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_NEAR (out.getSample (0, i), input.getSample (0, i) * 0.501187f, 1.0e-6f);

    // A level that holds still leaves the three followers together.
    juce::AudioBuffer<float> steady (2, 96000);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (steady.getWritePointer (ch), 0.3f, 96000);

    auto shaped = steady;
    fx::render (*processor, shaped, fx::params ("transient", { { "attack", 100 }, { "sustain", 100 }, { "output", 4 } }), 48000.0);
    // Only the last sample, two seconds in, is checked because the followers drift apart while the
    // level starts up. Once they agree, full weights have nothing to act on and +4 dB, a factor of
    // 1.584893, remains.
    EXPECT_NEAR (shaped.getSample (1, 95999), 0.3f * 1.584893f, 1.0e-4f);
}

TEST (TransientProcessor, ShapingStaysWithinItsLimits)
{
    // Clicks with silence between: the onset is lifted by at most 12 dB, the tail cut by at most 24.
    juce::AudioBuffer<float> clicks (2, 48000);
    clicks.clear();

    // Eight clicks start 6,000 samples apart, each a decay of 2,000 samples followed by 4,000 of
    // silence. The sign flips at every sample while the magnitude falls smoothly, so no sample of
    // a click is zero and each one gives a usable gain.
    for (int i = 0; i < 48000; i += 6000)
        for (int j = 0; j < 2000; ++j)
            for (int ch = 0; ch < 2; ++ch)
                clicks.setSample (ch, i + j, 0.5f * std::exp (-j / 300.0f) * (j % 2 == 0 ? 1.0f : -1.0f));

    // The bounds are per setting: attack or sustain alone may move the level by 12 dB, two cuts
    // may add up to 24, but two lifts together still stop at 12.
    const struct { float attack, sustain; float lowestDb, highestDb; } cases[] =
    {
        { 100, 0, 0.0f, 12.0f }, { -100, 0, -12.0f, 0.0f }, { 0, -100, -12.0f, 0.0f }, { 100, 100, 0.0f, 12.0f },
        { -100, -100, -24.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.attack) + " " + juce::String (c.sustain));
        auto out = clicks;
        auto processor = fx::make ("transient");
        fx::render (*processor, out, fx::params ("transient", { { "attack", c.attack }, { "sustain", c.sustain }, { "output", 0 } }), 48000.0);
        // The start values lie outside the possible range, so the first measured gain replaces
        // both.
        float lowest = 100.0f, highest = -100.0f;

        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out.getSample (0, i)));

            // The gain is a ratio to the input and does not exist in the silent gaps, where it
            // would divide by zero.
            if (clicks.getSample (0, i) != 0.0f)
            {
                const float db = 20.0f * std::log10 (std::abs (out.getSample (0, i) / clicks.getSample (0, i)));
                lowest = std::min (lowest, db);
                highest = std::max (highest, db);
            }
        }

        EXPECT_GE (lowest, c.lowestDb - 0.01f);
        EXPECT_LE (highest, c.highestDb + 0.01f);
        // Doing nothing would also stay within the bounds, so at least 6 dB of change in one
        // direction is required.
        EXPECT_GT (std::max (highest, -lowest), 6.0f) << "the shaping should act";
    }
}

TEST (MultibandProcessor, KneeIsSixDecibelsWideAroundTheThreshold)
{
    // Within 3 dB of the threshold the reduction is (over + 3)² / 12 * (1 - 1 / ratio), and above
    // that over * (1 - 1 / ratio). For 0 dB over at 4:1 this gives 9 / 12 * 0.75 = 0.5625, and
    // both formulas meet at 3 dB with 2.25. A ratio of 1 or less gives no reduction, never a
    // boost.
    const struct { float over, ratio, expected; } cases[] =
    {
        { -3.0f, 4.0f, 0.0f }, { -10.0f, 4.0f, 0.0f }, { 0.0f, 4.0f, 0.5625f }, { 3.0f, 4.0f, 2.25f },
        { 9.0f, 4.0f, 6.75f }, { 1.0f, 2.0f, 16.0f / 24.0f }, { 6.0f, 1.0f, 0.0f }, { 6.0f, 0.5f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (effects::MultibandProcessor::kneeGain (c.over, c.ratio), c.expected) << c.over << " " << c.ratio;
}

TEST (MultibandProcessor, BandsAtZeroDecibelsSumFlat)
{
    const auto p = fx::params ("multiband", { { "lowThresh", 0 }, { "midThresh", 0 }, { "highThresh", 0 },
                                              { "lowGain", 0 }, { "midGain", 0 }, { "highGain", 0 } });

    // An amplitude of 0.01 is -40 dB, far below the thresholds at 0 dB, so no band compresses.
    // What is left is the crossovers, whose bands have to add up to the input level, also at
    // frequencies shared between two bands.
    for (const double rate : fx::sampleRates)
        for (const double f : { 20.0, 45.0, 120.0, 200.0, 350.0, 700.0, 1000.0, 2500.0, 4000.0, 6500.0, 10000.0, 15000.0, 20000.0 })
            EXPECT_NEAR (fx::gainDbAt ("multiband", p, f, rate, 0.01f), 0.0, 0.05) << f << " Hz at " << rate;
}

TEST (MultibandProcessor, EachBandIsReducedByTheKneeAtItsLevel)
{
    // A 100 Hz sine lives in the low band; its level against the low threshold sets the reduction.
    const struct { float levelOverThreshold; double expectedDb; } cases[] = { { -3.0f, 0.0 }, { 0.0f, -0.5625 }, { 3.0f, -2.25 }, { 9.0f, -6.75 } };

    for (const auto& c : cases)
    {
        // An amplitude of 0.1 is -20 dB, so a threshold of -20 - 3 = -23 puts the sine 3 dB over
        // and should cost 2.25 dB. The crossover at 400 keeps 100 Hz well inside the low band, and
        // the fast attack with slow release holds the measured level near the peak between cycles.
        const auto p = fx::params ("multiband", { { "lowXover", 400 }, { "lowThresh", -20 - c.levelOverThreshold }, { "lowRatio", 4 },
                                                  { "lowGain", 0 }, { "midGain", 0 }, { "highGain", 0 }, { "attack", 1 },
                                                  { "release", 1000 } });
        EXPECT_NEAR (fx::gainDbAt ("multiband", p, 100.0, 48000.0, 0.1f), c.expectedDb, 0.15) << c.levelOverThreshold;
    }

    // Make-up gain of the band applies on top; a ratio of 1 never reduces.
    const auto gainOnly = fx::params ("multiband", { { "lowXover", 400 }, { "lowThresh", -40 }, { "lowRatio", 1 }, { "lowGain", 5 } });
    EXPECT_NEAR (fx::gainDbAt ("multiband", gainOnly, 100.0, 48000.0, 0.1f), 5.0, 0.05);
}
