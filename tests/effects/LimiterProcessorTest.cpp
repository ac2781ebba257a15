/*
 * Drives the limiter with signals whose result can be worked out by hand, and checks its delay,
 * its ceiling and the shape of its gain curve. The helpers build a square wave, turn decibels into
 * a gain and find the largest sample over all channels. Rendering overwrites the buffer, so a test
 * that needs the input afterwards copies it first. Tests that use the look-ahead prepare the
 * limiter before asking for it, since the length depends on the sample rate.
 */
#include <gtest/gtest.h>

#include "effects/LimiterProcessor.h"
#include "tests/effects/ProcessorTestKit.h"

#include <cmath>

using namespace qm;
using namespace qm::test;

namespace
{

// Works in double and rounds to float once at the end, because one test below expects an output
// sample to equal this value exactly. For example, -1 dB gives 10^-0.05, about 0.891.
float ceilingGain (float db)   { return static_cast<float> (std::pow (10.0, db / 20.0)); }

float peakOf (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = std::max (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));

    return peak;
}

juce::AudioBuffer<float> square (int numSamples, int period, float amplitude)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        // A period of 480 flips the sign every 240 samples. The period must be at least 2, or this
        // divides by zero.
        buffer.setSample (0, i, (i / (period / 2)) % 2 == 0 ? amplitude : -amplitude);
        // The right side is inverted and half as loud, so the left side alone decides the peak.
        buffer.setSample (1, i, -buffer.getSample (0, i) * 0.5f);
    }

    return buffer;
}

} // namespace

TEST (Limiter, LookAheadIsReportedAndTheOutputLagsByExactlyThatMuch)
{
    // The look-ahead is 1.5 ms rounded to whole samples: 44100 Hz gives 66.15, so 66. At 1 Hz it
    // would round to 0, but one sample is the least allowed.
    const struct { double rate; int lookAhead; } cases[] = { { 44100.0, 66 }, { 48000.0, 72 }, { 96000.0, 144 }, { 1.0, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        effects::LimiterProcessor limiter;
        limiter.prepare (c.rate, 256, 2);
        EXPECT_EQ (limiter.getLookAheadSamples(), c.lookAhead);
        EXPECT_DOUBLE_EQ (limiter.getLatencySeconds() * c.rate, c.lookAhead);

        // Under the ceiling nothing but the delay happens, bit for bit.
        auto buffer = fx::noise (2, 3000, 0.85f);
        const auto input = buffer;
        fx::render (limiter, buffer, fx::params ("limiter"), c.rate);
        EXPECT_TRUE (fx::equalsDelayed (buffer, input, 0, c.lookAhead));
        EXPECT_TRUE (fx::equalsDelayed (buffer, input, 1, c.lookAhead));
    }
}

TEST (Limiter, NothingExceedsTheCeiling)
{
    struct Case { const char* what; juce::AudioBuffer<float> signal; float ceilingDb, gainDb; };
    Case cases[] = {
        { "impulses", fx::impulse (2, 4000, 1000, 30.0f), -1.0f, 0.0f },
        { "square wave", square (20000, 480, 4.0f), -1.0f, 0.0f },
        { "square wave, low ceiling", square (20000, 40, 0.9f), -12.0f, 6.0f },
        { "loud noise", fx::noise (2, 20000, 1.0f), -0.1f, 24.0f },
    };

    for (auto& c : cases)
    {
        for (const double rate : fx::sampleRates)
        {
            SCOPED_TRACE (juce::String (c.what) + " at " + juce::String (rate));
            // The signal is used again at the next rate, so the render gets a copy.
            auto buffer = c.signal;
            auto limiter = fx::make ("limiter");
            fx::render (*limiter, buffer, fx::params ("limiter", { { "ceiling", c.ceilingDb }, { "gain", c.gainDb } }), rate);
            EXPECT_LE (peakOf (buffer), ceilingGain (c.ceilingDb));
            // The peaks are brought down to the ceiling, not far below it.
            EXPECT_GT (peakOf (buffer), ceilingGain (c.ceilingDb) * 0.9f);
        }
    }
}

TEST (Limiter, GainFallsAheadOfAPeakWithAFifthOfTheLookAheadAndRecoversWithTheRelease)
{
    for (const double rate : fx::sampleRates)
    {
        SCOPED_TRACE (rate);
        effects::LimiterProcessor limiter;
        limiter.prepare (rate, 512, 2);
        const int lookAhead = limiter.getLookAheadSamples();
        const int peakAt = 2000;
        const float level = 0.1f;

        juce::AudioBuffer<float> buffer (2, 20000);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), level, buffer.getNumSamples());
        // Only the left channel gets the peak. Both channels share one gain, so the steady right
        // channel shows the gain curve by itself.
        buffer.setSample (0, peakAt, 8.0f);

        fx::processInBlocks (limiter, buffer, fx::params ("limiter", { { "ceiling", -1.0f }, { "release", 100.0f } }), rate, 512);

        const auto gain = [&] (int outputIndex) { return buffer.getSample (1, outputIndex) / level; };
        const float ceiling = ceilingGain (-1.0f);
        // About 0.891 / 8 = 0.111, the gain that brings the peak exactly to the ceiling.
        const float target = ceiling / 8.0f;

        // Untouched until the peak enters the look-ahead window, then down before the peak comes out.
        EXPECT_EQ (gain (peakAt - 1), 1.0f);
        EXPECT_LT (gain (peakAt), 1.0f);
        EXPECT_LT (gain (peakAt + lookAhead - 1), target * 1.1f);
        // The gain only approaches its target, leaving the peak slightly too high, so the final
        // clamp sets it to exactly the ceiling.
        EXPECT_EQ (buffer.getSample (0, peakAt + lookAhead), ceiling);

        // Attack: each step closes the gap to the target by exp (-5 / lookAhead).
        const double attack = std::exp (-5.0 / lookAhead);
        for (int k = 0; k < lookAhead - 10; k += 7)
            EXPECT_NEAR ((gain (peakAt + k + 1) - target) / (gain (peakAt + k) - target), attack, 2.0e-4) << k;

        // Release: after the peak has left the window the gap to 1 shrinks by 1/e per 100 ms.
        const int releaseStart = peakAt + lookAhead + 1;
        const int tau = static_cast<int> (0.1 * rate);
        EXPECT_NEAR ((1.0 - gain (releaseStart + tau)) / (1.0 - gain (releaseStart)), std::exp (-1.0), 2.0e-3);
    }
}

TEST (Limiter, OneChannelBufferIsLimitedOnItsOwn)
{
    effects::LimiterProcessor limiter;
    auto mono = fx::impulse (1, 1000, 10, 5.0f);
    fx::render (limiter, mono, fx::params ("limiter"), 48000.0);
    // The peak enters at sample 10 and leaves 72 samples later, the look-ahead at 48 kHz.
    EXPECT_FLOAT_EQ (mono.getSample (0, 10 + 72), ceilingGain (-1.0f));
    EXPECT_LE (peakOf (mono), ceilingGain (-1.0f));
}
