/*
 * Runs the limiter and a plain reference limiter over the same noisy input and demands equal
 * output, bit for bit. The reference finds its target gain by scanning the whole window at every
 * sample, which is slow but easy to check by eye. Both carry their delay lines, window and
 * smoothed gain from one block to the next, so a single wrong minimum would show in many later
 * samples. After the first run the limiter is reset and the reference replaced by a new one, and
 * the comparison is repeated.
 */
#include <gtest/gtest.h>

#include "effects/DelayLine.h"
#include "effects/Dsp.h"
#include "effects/LimiterProcessor.h"
#include "tests/effects/ProcessorTestKit.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace qm;
using namespace qm::test;

namespace
{

// The limiter as first written: the target is the smallest gain of the whole window, searched on
// every sample. The processor keeps that minimum as a sliding window; it must agree bit for bit.
struct ReferenceLimiter
{
    // The window holds lookAhead + 1 gains, from the sample now leaving the delay up to the
    // newest, and starts at 1, meaning no reduction. At 48 kHz that is 73 entries.
    explicit ReferenceLimiter (double rate)
        : sampleRate (rate),
          lookAhead (std::max (1, static_cast<int> (std::lround (rate * 0.0015)))),
          window (static_cast<size_t> (lookAhead + 1), 1.0f)
    {
        for (auto& line : lines)
            line.setMaximumDelay (lookAhead + 2);
    }

    // Expects the parameters in the order ceiling in dB, release in ms, input gain in dB. Nothing
    // here depends on the block length, so cutting the input differently gives the same result.
    void process (juce::AudioBuffer<float>& buffer, int start, int numSamples, const float* params)
    {
        const int channels = effects::channelsToProcess (buffer);
        const auto ceiling = static_cast<float> (std::pow (10.0, params[0] / 20.0));
        const auto inputGain = static_cast<float> (std::pow (10.0, params[2] / 20.0));
        // A release under 1 ms counts as 1 ms, then is turned into seconds.
        const auto releaseCoeff = static_cast<float> (effects::onePoleCoeff (std::max (params[1], 1.0f) * 0.001, sampleRate));
        // The time constant is a fifth of the look-ahead, so over a full look-ahead the gap to the
        // target shrinks to exp (-5), under 1 %.
        const auto attackCoeff = static_cast<float> (std::exp (-1.0 / (lookAhead / 5.0)));
        const auto readDelay = static_cast<float> (std::min (lookAhead, static_cast<int> (lines[0].buffer.size()) - 3));

        for (int i = start; i < start + numSamples; ++i)
        {
            float peak = 0.0f;

            for (int ch = 0; ch < channels; ++ch)
            {
                const float v = inputGain * buffer.getSample (ch, i);
                lines[ch].push (v);
                // The peak is taken over all channels after the input gain, so one gain serves
                // both sides and the stereo image stays put.
                peak = std::max (peak, std::abs (v));
            }

            // Dividing only above the ceiling keeps silence from dividing by zero. With a ceiling
            // of 0.5, a peak of 2 stores 0.25.
            window[static_cast<size_t> (windowIndex)] = peak > ceiling ? ceiling / peak : 1.0f;
            windowIndex = (windowIndex + 1) % static_cast<int> (window.size());

            float target = 1.0f;
            for (const float g : window)
                target = g < target ? g : target;

            // A falling gain uses the fast attack, a rising one the release. The order of
            // operations in the next line matters too, since the results are compared bit for bit.
            const float coeff = smoothedGain > target ? attackCoeff : releaseCoeff;
            smoothedGain = coeff * (smoothedGain - target) + target;
            const float applied = std::min (smoothedGain, 1.0f);

            // The attack leaves a small rest of the gap open, so the clamp has the last word on
            // the ceiling.
            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample (ch, i, std::clamp (lines[ch].read (readDelay) * applied, -ceiling, ceiling));
        }
    }

    double sampleRate;
    int lookAhead;
    DelayLine lines[2];
    std::vector<float> window;
    int windowIndex = 0;
    float smoothedGain = 1.0f;
};

// Noise with hits of many heights, some close together, some alone, so the window's minimum
// changes in every way: new smallest, equal values, a small one leaving while a larger one stays.
juce::AudioBuffer<float> noiseWithPeaks (int channels, int numSamples, int seed)
{
    auto buffer = fx::noise (channels, numSamples, 0.4f, seed);
    juce::Random random (seed + 100);

    // Hits follow each other by 1 to 300 samples. With a window of 73 samples at 48 kHz, some
    // share a window and others stand alone.
    for (int i = 0; i < numSamples; i += 1 + random.nextInt (300))
    {
        const float height = 0.5f + 6.0f * random.nextFloat();
        buffer.setSample (random.nextInt (channels), i, random.nextBool() ? height : -height);

        if (random.nextInt (4) == 0 && i + 3 < numSamples)
            buffer.setSample (0, i + 3, height);   // a twin of the same height just after
    }

    return buffer;
}

} // namespace

TEST (Limiter, SlidingWindowMatchesTheWholeWindowSearchSampleForSample)
{
    struct Case { const char* what; int channels; float ceilingDb, releaseMs, gainDb; int blockSize; };
    const Case cases[] = {
        { "stereo, export settings", 2, -1.3f, 50.0f, 0.0f, 512 },
        { "stereo, fast release, input gain", 2, -0.1f, 1.0f, 9.0f, 97 },
        { "mono, low ceiling", 1, -12.0f, 300.0f, 0.0f, 1 },
    };

    for (const auto& c : cases)
    {
        for (const double rate : fx::sampleRates)
        {
            SCOPED_TRACE (juce::String (c.what) + " at " + juce::String (rate));
            const auto params = fx::params ("limiter", { { "ceiling", c.ceilingDb }, { "release", c.releaseMs }, { "gain", c.gainDb } });
            const auto input = noiseWithPeaks (c.channels, 60000, c.channels);

            effects::LimiterProcessor limiter;
            limiter.prepare (rate, c.blockSize, c.channels);
            ReferenceLimiter reference (rate);
            ASSERT_EQ (limiter.getLookAheadSamples(), reference.lookAhead);

            // Twice: the second run after a reset must start from the same clean state.
            for (int run = 0; run < 2; ++run)
            {
                auto out = input;
                auto expected = input;
                fx::processInBlocks (limiter, out, params, rate, c.blockSize);

                for (int pos = 0; pos < expected.getNumSamples(); pos += c.blockSize)
                    reference.process (expected, pos, std::min (c.blockSize, expected.getNumSamples() - pos), params.data());

                int mismatches = 0;
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int i = 0; i < out.getNumSamples(); ++i)
                        if (out.getSample (ch, i) != expected.getSample (ch, i) && ++mismatches <= 3)
                            ADD_FAILURE() << "run " << run << " channel " << ch << " sample " << i << ": "
                                          << out.getSample (ch, i) << " vs " << expected.getSample (ch, i);

                EXPECT_EQ (mismatches, 0);

                // The reset limiter has to behave like the newly built reference in the next run.
                limiter.reset();
                reference = ReferenceLimiter (rate);
            }
        }
    }
}
