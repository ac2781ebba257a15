/*
 * The tilt, filter and auto-wah are checked by their gain at probe frequencies, with expected
 * values from a table or an analog model. Limits on parameters are checked another way: a setting
 * outside the range must give output identical to the setting at its limit. The filter's sweep is
 * followed over time by comparing the output with itself one period later.
 */
#include <gtest/gtest.h>

#include "tests/effects/ProcessorTestKit.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <complex>

using namespace qm;
using namespace qm::test;

namespace
{
    // The input is taken by value and rendered in place, and a new processor is made for every
    // call, so two results differ by their parameters alone.
    juce::AudioBuffer<float> rendered (const char* id, const std::vector<float>& p, juce::AudioBuffer<float> input,
                                       double rate, double bpm = 120.0)
    {
        auto processor = fx::make (id);
        fx::render (*processor, input, p, rate, 256, bpm);
        return input;
    }
}

TEST (TiltProcessor, TurnsTheSpectrumAroundThePivot)
{
    // The tilt is shared between the two sides of the pivot: -6 dB raises the lows by 3 dB and
    // lowers the highs by 3 dB. At 0 dB the response must be flat to within 0.001 dB.
    const struct { float tilt, pivot; double frequency, expectedDb; } cases[] =
    {
        { -6, 1000, 50, 3.0 },  { -6, 1000, 15000, -3.0 },
        { 6, 1000, 50, -3.0 },  { 6, 1000, 15000, 3.0 },
        { 0, 300, 50, 0.0 },    { 0, 300, 15000, 0.0 },
    };

    for (const double rate : fx::sampleRates)
        for (const auto& c : cases)
            EXPECT_NEAR (fx::gainDbAt ("tilt", fx::params ("tilt", { { "tilt", c.tilt }, { "pivot", c.pivot } }), c.frequency, rate),
                         c.expectedDb, c.tilt == 0 ? 0.001 : 0.2)
                << c.tilt << " dB at " << c.frequency << " Hz, " << rate;

    // A pivot below 5 Hz is 5 Hz.
    const auto input = fx::noise (2, 4096, 0.5f);
    EXPECT_TRUE (identical (rendered ("tilt", fx::params ("tilt", { { "tilt", 4 }, { "pivot", 1 } }), input, 48000.0),
                            rendered ("tilt", fx::params ("tilt", { { "tilt", 4 }, { "pivot", 5 } }), input, 48000.0)));
}

TEST (FilterProcessor, TypesRoundAndClampAndTheCutoffStopsBelowNyquist)
{
    const auto input = fx::noise (2, 4096, 0.5f);
    const auto with = [&input] (float type, float cutoff, double rate)
    {
        return rendered ("filter", fx::params ("filter", { { "type", type }, { "cutoff", cutoff }, { "lfoDepth", 0 } }), input, rate);
    };

    // -1 is clamped to type 0, and 2.6 rounds to 3 and is then clamped to 2.
    EXPECT_TRUE (identical (with (-1, 800, 48000.0), with (0, 800, 48000.0)));
    EXPECT_TRUE (identical (with (2.6f, 800, 48000.0), with (2, 800, 48000.0)));
    EXPECT_FALSE (identical (with (1, 800, 48000.0), with (2, 800, 48000.0)));
    // The cutoff stops at 0.45 of the sample rate, 19845 Hz at 44.1 kHz. The comparison with 19000
    // Hz shows that a cutoff below the limit still makes a difference.
    EXPECT_TRUE (identical (with (0, 20000, 44100.0), with (0, 19845, 44100.0)));
    EXPECT_FALSE (identical (with (0, 19000, 44100.0), with (0, 19845, 44100.0)));
}

TEST (FilterProcessor, ResponsesAtProbeFrequencies)
{
    // The sections are the bilinear forms of analog state-variable sections with the cutoff
    // prewarped, so the expected gain is the analog cascade at the prewarped frequency.
    const auto expectedDb = [] (int type, double resonance, double f, double rate)
    {
        // The frequency is expressed relative to the 1 kHz cutoff after the bilinear warping, so
        // at the cutoff omega is exactly 1 at any sample rate.
        const double omega = std::tan (juce::MathConstants<double>::pi * f / rate) / std::tan (juce::MathConstants<double>::pi * 1000.0 / rate);
        const double q1 = type == 2 ? 0.707 : 0.541;
        // Resonance raises the Q of the second section alone, exponentially from 1.307 at 0 to 12
        // at 100 for the low-pass and high-pass. At the cutoff their gain is q1 x q2: 0.541 x
        // 1.307 is about -3 dB, 0.541 x 12 about +16.2 dB. The band-pass stays at 0 dB there
        // whatever its Q.
        const double q2 = (type == 2 ? 0.707 : 1.307) * std::pow (12.0 / 1.307, resonance * 0.01);
        std::complex<double> h = 1.0;

        for (const double q : { q1, q2 })
        {
            const std::complex<double> s (0.0, omega), d = s * s + s / q + 1.0;
            h *= type == 0 ? 1.0 / d : type == 1 ? s * s / d : (s / q) / d;
        }

        return 20.0 * std::log10 (std::abs (h));
    };

    const struct { int type; float resonance; double frequency; } cases[] =
    {
        { 0, 0, 100 }, { 0, 0, 1000 }, { 0, 0, 4000 }, { 0, 100, 1000 }, { 0, 100, 700 },
        { 1, 0, 125 }, { 1, 0, 1000 }, { 1, 0, 10000 }, { 1, 60, 1000 },
        { 2, 0, 100 }, { 2, 0, 1000 }, { 2, 0, 3000 }, { 2, 100, 1000 },
    };

    for (const double rate : fx::sampleRates)
        for (const auto& c : cases)
            EXPECT_NEAR (fx::gainDbAt ("filter", fx::params ("filter", { { "type", (float) c.type }, { "cutoff", 1000 }, { "resonance", c.resonance },
                                                                         { "lfoDepth", 0 } }), c.frequency, rate),
                         expectedDb (c.type, c.resonance, c.frequency, rate), 0.05)
                << c.type << " at " << c.frequency << ", " << rate;
}

TEST (FilterProcessor, TheSweepRepeatsWithTheSyncedOrFreePeriod)
{
    // A sine whose period divides both sweep periods: the output repeats with the sweep.
    const auto input = fx::sine (2, 48000 * 3, 1000.0, 48000.0, 0.5f);
    // Sync 3 at 120 bpm takes half a second, 24000 samples. Without a tempo, or with sync 0, the
    // free rate of 1 Hz applies and the period is 48000.
    const struct { float sync; double bpm; int period; } cases[] = { { 3, 120.0, 24000 }, { 3, 0.0, 48000 }, { 0, 120.0, 48000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.period);
        const auto out = rendered ("filter", fx::params ("filter", { { "cutoff", 1000 }, { "lfoSync", c.sync }, { "lfoRate", 1 },
                                                                    { "lfoDepth", 100 } }), input, 48000.0, c.bpm);
        float worst = 0.0f, swing = 0.0f;

        // The first second is skipped as start-up, and the end leaves room for reading one period
        // ahead. Half a period later the tone is at the same phase but the sweep is elsewhere, so
        // "swing" proves that the filter moves at all; without it a filter standing still would
        // pass.
        for (int i = 48000; i < out.getNumSamples() - c.period; ++i)
        {
            worst = juce::jmax (worst, std::abs (out.getSample (0, i) - out.getSample (0, i + c.period)));
            swing = juce::jmax (swing, std::abs (out.getSample (0, i) - out.getSample (0, i + c.period / 2)));
        }

        EXPECT_LT (worst, 0.1f * swing);
        EXPECT_GT (swing, 0.2f);
    }
}

TEST (AutoWahProcessor, RestsAtLowAndOpensTowardTheTop)
{
    // The band-pass output is 2 k band: +6 dB at its centre with the mix at 100 %.
    const auto p = [] (float low, float high)
    {
        return fx::params ("autowah", { { "sensitivity", 100 }, { "low", low }, { "high", high }, { "resonance", 50 }, { "mix", 100 } });
    };

    for (const double rate : fx::sampleRates)
    {
        SCOPED_TRACE (rate);
        // An input of 1.0e-6 is too quiet to open the filter, so its centre stays at "low". The
        // gain there is a factor of 2, 6.02 dB, and at 1200 Hz, three times the centre, it must
        // have dropped below -3 dB.
        EXPECT_NEAR (fx::gainDbAt ("autowah", p (400, 3000), 400.0, rate, 1.0e-6f), 6.02, 0.1);
        EXPECT_LT (fx::gainDbAt ("autowah", p (400, 3000), 1200.0, rate, 1.0e-6f), -3.0);

        // Loud enough to open fully: a "high" under 1.2 x "low" opens to 1.2 x "low".
        EXPECT_NEAR (fx::gainDbAt ("autowah", p (1000, 500), 1200.0, rate, 0.5f), 6.02, 0.3);
        EXPECT_NEAR (fx::gainDbAt ("autowah", p (400, 3000), 3000.0, rate, 0.5f), 6.02, 0.3);
    }
}
