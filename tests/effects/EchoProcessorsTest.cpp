/*
 * Sends clicks through the ping-pong and tape echo processors and checks where the echoes land, on
 * which side and how they fade. A test makes a processor from its effect id and runs a buffer
 * through it in place with named parameters. The result is read from that same buffer, by the
 * position of its loudest sample or the peak of a stretch.
 */
#include <gtest/gtest.h>

#include "tests/effects/ProcessorTestKit.h"
#include "tests/support/TestSupport.h"

#include <cmath>

using namespace qm;
using namespace qm::test;

namespace
{
    /** Index of the largest magnitude of the channel in [from, to). */
    int loudestAt (const juce::AudioBuffer<float>& buffer, int channel, int from, int to)
    {
        // Starting at from means a silent stretch reports from itself, and the strict comparison
        // keeps the earliest of equal peaks.
        int best = from;

        for (int i = from; i < to; ++i)
            if (std::abs (buffer.getSample (channel, i)) > std::abs (buffer.getSample (channel, best)))
                best = i;

        return best;
    }
}

TEST (PingPongProcessor, EchoesBounceLeftRightLeftAtTheSyncedTime)
{
    const auto p = fx::params ("pingpong", { { "sync", 3 }, { "feedback", 50 }, { "spread", 100 }, { "tone", 20000 }, { "mix", 100 } });
    // A quarter note at 120 bpm is 0.5 s, or 24000 samples at 48 kHz, so echoes fall at 24000,
    // 48000 and 72000 and all three fit in 80000 samples.
    juce::AudioBuffer<float> buffer (2, 80000);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    auto processor = fx::make ("pingpong");
    fx::render (*processor, buffer, p, 48000.0, 256, 120.0);

    EXPECT_EQ (loudestAt (buffer, 0, 1, 36000), 24000);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 36000), 0.0f);
    EXPECT_EQ (loudestAt (buffer, 1, 36000, 60000), 48000);
    EXPECT_LT (buffer.getMagnitude (0, 36000, 24000), 1.0e-6f);
    EXPECT_EQ (loudestAt (buffer, 0, 60000, 80000), 72000);
    // Two more passes at 50 % feedback leave about a quarter of the first echo, so a factor of two
    // is a loose bound.
    EXPECT_GT (buffer.getSample (0, 24000), 2.0f * buffer.getSample (0, 72000));
}

TEST (PingPongProcessor, EchoTimeFollowsSyncTempoAndLimits)
{
    // In the 4.4 s row a whole note is 4 beats of 2 s at 30 bpm, and the limit gives 4.4 * 48000 =
    // 211200 samples.
    const struct { float sync, timeMs; double bpm; int expected; } cases[] =
    {
        { 3, 300, 120.0, 24000 },    // 1/4 at 120 bpm
        { 3, 100, 0.0, 4800 },       // no tempo: the time
        { 0, 250, 120.0, 12000 },    // "Free"
        { 1, 300, 30.0, 211200 },    // 8 s asked, 4.4 s held
        { 0, 0, 120.0, 1 },          // the shortest delay
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        juce::AudioBuffer<float> buffer (2, c.expected + 4000);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, 1.0f);
        auto processor = fx::make ("pingpong");
        const auto p = fx::params ("pingpong", { { "sync", c.sync }, { "time", c.timeMs }, { "feedback", 0 }, { "spread", 0 },
                                                 { "tone", 20000 }, { "mix", 100 } });
        // The first block settles the time, so the glide of a new processor is over before the click.
        processor->prepare (48000.0, 512, 2);
        juce::AudioBuffer<float> settle (2, 4800);
        settle.clear();
        fx::processInBlocks (*processor, settle, p, 48000.0, 512, c.bpm);
        // Runs on the same prepared processor, so it carries on from the state the silent block
        // left behind.
        fx::processInBlocks (*processor, buffer, p, 48000.0, 512, c.bpm);

        // Spread 0: the same echo on both sides.
        EXPECT_EQ (loudestAt (buffer, 0, 1, buffer.getNumSamples()), c.expected);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
    }
}

TEST (PingPongProcessor, FullFeedbackStillDiesAwayAndMonoIsUntouched)
{
    auto processor = fx::make ("pingpong");
    auto buffer = fx::impulse (2, 48000 * 20, 0);
    fx::render (*processor, buffer, fx::params ("pingpong", { { "sync", 0 }, { "time", 100 }, { "feedback", 120 }, { "mix", 100 } }), 48000.0);
    // Compares the last of 20 seconds with the first. The feedback of 120 is above the catalogue's
    // maximum of 95, and the echoes must still fall below 1 %.
    EXPECT_LT (buffer.getMagnitude (48000 * 19, 48000), 0.01f * buffer.getMagnitude (0, 48000));

    auto mono = fx::noise (1, 4096, 0.5f);
    const auto input = mono;
    fx::render (*processor, mono, fx::params ("pingpong"), 48000.0);
    EXPECT_TRUE (identical (mono, input));
}

TEST (TapeEchoProcessor, EchoesAtTheTimeWithoutWowAndFlutter)
{
    const struct { float sync, timeMs; double bpm; int expected; } cases[] =
    {
        { 0, 100, 120.0, 4800 },
        { 4, 100, 120.0, 12000 },    // 1/8 at 120 bpm
        { 4, 100, 0.0, 4800 },
        { 0, 0, 120.0, 2 },          // the shortest delay
    };

    for (const double rate : fx::sampleRates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.expected) + " at " + juce::String (rate));
            // Scales the 48 kHz figure to the rate under test: 4800 samples become 9600 at 96 kHz.
            const int expected = (int) std::lround (c.expected * rate / 48000.0);
            auto buffer = fx::impulse (2, expected + 2000, 0);
            auto processor = fx::make ("tapeecho");
            fx::render (*processor, buffer, fx::params ("tapeecho", { { "sync", c.sync }, { "time", c.timeMs }, { "feedback", 0 },
                                                                      { "wow", 0 }, { "flutter", 0 }, { "tone", 12000 },
                                                                      { "saturation", 0 }, { "mix", 100 } }),
                        rate, 256, c.bpm);
            EXPECT_NEAR (loudestAt (buffer, 0, 1, buffer.getNumSamples()), expected, 1);
            // Covers samples 0 to expected - 2, one short to match the tolerance above. For the
            // 2-sample delay that is sample 0 alone, where a dry click would show.
            EXPECT_EQ (buffer.getMagnitude (0, 0, expected - 1), 0.0f);
        }
}

TEST (TapeEchoProcessor, FeedbackDiesAwayAndOneChannelIsProcessed)
{
    auto processor = fx::make ("tapeecho");
    auto buffer = fx::impulse (2, 48000 * 20, 0);
    fx::render (*processor, buffer, fx::params ("tapeecho", { { "time", 100 }, { "feedback", 100 }, { "mix", 100 } }), 48000.0);
    EXPECT_LT (buffer.getMagnitude (48000 * 19, 48000), 0.01f * buffer.getMagnitude (0, 48000));

    auto mono = fx::impulse (1, 48000, 0);
    fx::render (*processor, mono, fx::params ("tapeecho", { { "time", 100 }, { "mix", 100 } }), 48000.0);
    // The first echo is due near sample 4800, inside the checked stretch of 4000 to 11999.
    EXPECT_GT (mono.getMagnitude (0, 4000, 8000), 0.05f);
}
