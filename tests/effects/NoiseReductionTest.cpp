/*
 * Measures the noise reduction effect from outside: its delay, how far it lowers a tone, and how
 * fast its noise estimate rises. The test signals are quiet noise, in some tests with a 1 kHz tone
 * that starts at a chosen sample. A tone present from the start is taken for noise and reduced
 * soon, while one that comes in later is reduced only once the estimate has climbed up to it.
 * Levels are read from the output at 1 kHz, after allowing for the delay where the time matters.
 */
#include <gtest/gtest.h>

#include "tests/effects/ProcessorTestKit.h"

#include <cmath>

using namespace qm;
using namespace qm::test;

namespace
{

// Quiet noise with a 1 kHz tone of the amplitude added from sample toneStart on (one channel).
juce::AudioBuffer<float> noiseWithTone (int numSamples, double rate, float amplitude, int toneStart)
{
    auto buffer = fx::noise (1, numSamples, 0.01f);

    for (int i = toneStart; i < numSamples; ++i)
        buffer.addSample (0, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate));

    return buffer;
}

} // namespace

TEST (NoiseReduction, ReductionZeroIsTheInputDelayedByOneFrameLessOneSample)
{
    const struct { double rate; int latency; } cases[] = { { 44100, 2047 }, { 48000, 2047 }, { 96000, 4095 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        auto buffer = fx::noise (2, 20000, 0.5f);
        const auto input = buffer;
        auto denoise = fx::make ("denoise");
        // Blocks of 300 samples do not divide the frame length evenly, so frames begin and end in
        // the middle of blocks.
        fx::render (*denoise, buffer, fx::params ("denoise", { { "reduction", 0 } }), c.rate, 300);

        EXPECT_DOUBLE_EQ (denoise->getLatencySeconds() * c.rate, c.latency);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                if (i < c.latency)
                    ASSERT_LT (std::abs (buffer.getSample (ch, i)), 1.0e-7f) << i;   // silent up to transform rounding
                else
                    ASSERT_NEAR (buffer.getSample (ch, i), input.getSample (ch, i - c.latency), 1.0e-5f) << ch << " " << i;
            }
    }
}

TEST (NoiseReduction, ASteadyToneFromResetIsTakenForNoise)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const int length = (int) (2.5 * rate);
        auto buffer = noiseWithTone (length, rate, 0.3f, 0);
        auto denoise = fx::make ("denoise");
        fx::render (*denoise, buffer, fx::params ("denoise", { { "reduction", 18 } }), rate);

        // Only the last second is measured, after 1.5 s for the estimate to settle. Dividing by
        // 0.3 gives the level relative to the tone put in.
        const double level = fx::amplitudeAt (buffer, 0, 1000.0, rate, length - (int) rate, (int) rate) / 0.3;
        EXPECT_LT (20.0 * std::log10 (level), -10.0);
        EXPECT_GT (20.0 * std::log10 (level), -19.0);   // never below the floor (and its smoothing)
    }
}

TEST (NoiseReduction, ALaterToneIsReducedAsTheEstimateCreepsUpAtOnePointFiveDbPerSecond)
{
    // The gain of the tone's bin halves when the noise estimate times the over-subtraction reaches
    // half its power. A tone 6 dB louder takes 6 / 1.5 = 4 s longer to get there.
    const double rate = 48000.0;
    // A window of 2400 samples is 50 ms, which holds exactly 50 cycles of the tone.
    const int length = 13 * 48000, toneStart = 48000, window = 2400;

    // Returns the seconds from the moment the tone comes out of the effect, 2047 samples late, to
    // the first window with less than half its amplitude. The result is in steps of 50 ms, fine
    // enough for the tolerance of 0.4 s.
    const auto halvedAfter = [&] (float amplitude)
    {
        auto buffer = noiseWithTone (length, rate, amplitude, toneStart);
        auto denoise = fx::make ("denoise");
        fx::render (*denoise, buffer, fx::params ("denoise", { { "reduction", 40 }, { "sensitivity", 100 } }), rate);

        for (int start = toneStart + 2047; start + window <= length; start += window)
            if (fx::amplitudeAt (buffer, 0, 1000.0, rate, start, window) < 0.5 * amplitude)
                return (start - toneStart - 2047) / rate;

        // A tone that is never halved yields a huge time, so the comparison of the two times
        // fails.
        return 1.0e9;
    };

    const double quieter = halvedAfter (0.004f), louder = halvedAfter (0.008f);
    EXPECT_GT (quieter, 0.5);   // not at once
    EXPECT_NEAR (louder - quieter, 6.02 / 1.5, 0.4) << quieter << " " << louder;
}

TEST (NoiseReduction, ProcessesOneChannelAndLeavesTheThirdAlone)
{
    auto stereo = fx::noise (3, 8000, 0.5f);
    auto left = stereo;
    // Keeps the content of the first channel while dropping the other two.
    left.setSize (1, 8000, true);
    const auto third = stereo;
    const auto p = fx::params ("denoise");

    auto a = fx::make ("denoise"), b = fx::make ("denoise");
    fx::render (*a, left, p, 48000.0);
    fx::render (*b, stereo, p, 48000.0);

    // The left channel of a stereo buffer comes out as the same channel alone.
    for (int i = 0; i < 8000; ++i)
    {
        ASSERT_EQ (stereo.getSample (0, i), left.getSample (0, i)) << i;
        ASSERT_EQ (stereo.getSample (2, i), third.getSample (2, i)) << i;
    }
}

TEST (NoiseReduction, CrossingSixtyKilohertzChangesTheFrameAndTheLatency)
{
    auto denoise = fx::make ("denoise");

    // One processor is prepared again and again, going up and down in rate, so nothing may stick
    // from the previous one. 60000 Hz still has the short frame; 60001 Hz has the long one.
    for (const double rate : { 48000.0, 96000.0, 44100.0, 60000.0, 60001.0 })
    {
        denoise->prepare (rate, 512, 2);
        EXPECT_DOUBLE_EQ (denoise->getLatencySeconds(), (rate > 60000.0 ? 4095.0 : 2047.0) / rate) << rate;
    }
}
