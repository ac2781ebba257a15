/*
 * Renders buffers through the "utility" processor and compares the output with expected samples.
 * The first test runs a table of settings over a steady stereo signal and looks only at the last
 * sample of each channel. The second renders noise in place and compares each sample with a copy
 * taken beforehand.
 */
#include <gtest/gtest.h>

#include "tests/effects/ProcessorTestKit.h"

using namespace qm;
using namespace qm::test;

TEST (Utility, GainPolarityMonoAndWidth)
{
    const float left = 0.5f, right = 0.1f;   // mid 0.3, side 0.2
    // Left is mid plus side and right is mid minus side. Width 200 doubles the side to 0.4, giving
    // 0.3 + 0.4 = 0.7 and 0.3 - 0.4 = -0.1; mono leaves 0.3 on both.
    const struct { const char* what; float gainDb, polarity, mono, width, outLeft, outRight; } cases[] = {
        { "defaults", 0, 0, 0, 100, 0.5f, 0.1f },
        { "+6 dB", 6.0206f, 0, 0, 100, 1.0f, 0.2f },
        { "inverted", 0, 1, 0, 100, -0.5f, -0.1f },
        { "width 0", 0, 0, 0, 0, 0.3f, 0.3f },
        { "width 200 doubles the side", 0, 0, 0, 200, 0.7f, -0.1f },
        { "mono wins over width", 0, 0, 1, 200, 0.3f, 0.3f },
        { "-6 dB, inverted, mono", -6.0206f, 1, 1, 100, -0.15f, -0.15f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::AudioBuffer<float> buffer (2, 64);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), left, 64);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), right, 64);
        auto utility = fx::make ("utility");
        fx::render (*utility, buffer, fx::params ("utility", { { "gain", c.gainDb }, { "polarity", c.polarity },
                                                               { "mono", c.mono }, { "width", c.width } }), 48000.0, 32);
        EXPECT_NEAR (buffer.getSample (0, 63), c.outLeft, 1.0e-5);
        EXPECT_NEAR (buffer.getSample (1, 63), c.outRight, 1.0e-5);
        EXPECT_EQ (utility->getLatencySeconds(), 0.0);
    }
}

TEST (Utility, InvertedAtZeroDecibelsNegatesEverySampleAndMonoBuffersOnlyGetTheGain)
{
    auto stereo = fx::noise (2, 300, 0.7f);
    const auto input = stereo;
    auto utility = fx::make ("utility");
    fx::render (*utility, stereo, fx::params ("utility", { { "polarity", 1 } }), 48000.0);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 300; ++i)
            ASSERT_NEAR (stereo.getSample (ch, i), -input.getSample (ch, i), 1.0e-6f);

    // One channel has no side, so width 0 must change nothing here. The expected factor -0.5 is
    // the half from -6.0206 dB with the sign from the polarity.
    auto mono = fx::noise (1, 300, 0.7f);
    const auto monoInput = mono;
    fx::render (*utility, mono, fx::params ("utility", { { "polarity", 1 }, { "gain", -6.0206f }, { "width", 0 } }), 48000.0);

    for (int i = 0; i < 300; ++i)
        ASSERT_NEAR (mono.getSample (0, i), -0.5f * monoInput.getSample (0, i), 1.0e-6f);
}
