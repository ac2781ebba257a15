/*
 * Impulses, tone bursts and noise are rendered through new delay, reverb and chorus processors,
 * and the result is measured by onset, level, decay or pitch. Mix is mostly at 100 %, so what is
 * measured is the wet signal without the dry one on top. The delay and reverb are held to times
 * worked out from their settings, while the chorus must match a JUCE chorus set up by hand, bit
 * for bit. Buffers are rendered in place, so a test that needs its input again keeps a copy.
 */
#include <gtest/gtest.h>

#include "effects/Biquad.h"
#include "tests/effects/ProcessorTestKit.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

using namespace qm;
using namespace qm::test;

namespace
{

// The comparison with zero is exact, so even the faintest output counts as the onset. A channel
// that is silent from the starting index gives -1.
int firstNonZero (const juce::AudioBuffer<float>& buffer, int channel, int from = 0)
{
    for (int i = from; i < buffer.getNumSamples(); ++i)
        if (buffer.getSample (channel, i) != 0.0f)
            return i;

    return -1;
}

// Counts sign changes in both directions, so a tone gives two per period. A sample of exactly zero
// counts as positive, which keeps a touch of zero from being counted twice on the way up.
int zeroCrossings (const juce::AudioBuffer<float>& buffer, int channel, int from, int to)
{
    int count = 0;

    for (int i = from + 1; i < to; ++i)
        if ((buffer.getSample (channel, i - 1) < 0.0f) != (buffer.getSample (channel, i) < 0.0f))
            ++count;

    return count;
}

// RT60 in the octave around 1 kHz, from the backward-integrated energy of an impulse response
// between -5 and -25 dB.
double reverbTime (juce::AudioBuffer<float> response, double sampleRate)
{
    const int n = response.getNumSamples();
    Biquad octave;
    // Both channels are filtered in place; the response was passed by value, so the caller's
    // buffer stays as it was.
    octave.setBandPass (sampleRate, 1000.0, 1.41);
    for (int ch = 0; ch < 2; ++ch)
        octave.process (response.getWritePointer (ch), n, ch);

    // Entry i will hold the energy of both channels from sample i to the end. The extra last entry
    // stays 0 and gives the backward sum its start.
    std::vector<double> energy (static_cast<size_t> (n) + 1, 0.0);

    for (int i = n - 1; i >= 0; --i)
        energy[(size_t) i] = energy[(size_t) i + 1] + std::pow (response.getSample (0, i), 2.0) + std::pow (response.getSample (1, i), 2.0);

    // Finds the first moment at which the remaining energy lies more than the given number of dB
    // below the total. If the response never falls that far, its whole length is returned.
    const auto timeAt = [&] (double db) {
        for (int i = 0; i < n; ++i)
            if (10.0 * std::log10 (energy[(size_t) i] / energy[0]) < db)
                return i / sampleRate;
        return n / sampleRate;
    };

    // The two times span 20 dB of decay, and three times that is the time for 60 dB. With a decay
    // of 0.8 s the span should be about 0.267 s. Leaving out the first 5 dB keeps the early
    // reflections from bending the result.
    return 3.0 * (timeAt (-25.0) - timeAt (-5.0));
}

} // namespace

TEST (Delay, EchoesAtTheSyncedOrFreeTime)
{
    // In the synced rows the free time must have no effect: a quarter at 120 bpm is 0.5 s although
    // "time" says 375 ms. A tempo of 0 makes the synced row use its 250 ms instead. The -1 in the
    // seconds column marks the row that expects exactly one sample.
    const struct { const char* what; float sync, time; double bpm, seconds; } cases[] = {
        { "1/4 at 120 bpm", 3, 375, 120, 0.5 },
        { "1/8 dotted at 120 bpm", 7, 375, 120, 0.375 },
        { "1/4 dotted at 100 bpm", 6, 375, 100, 0.9 },
        { "free", 0, 250, 120, 0.25 },
        { "no tempo falls back to the time", 3, 250, 0, 0.25 },
        { "under one sample is one sample", 0, 0.001f, 120, -1 },
        { "over 4.4 s is 4.4 s", 1, 375, 40, 4.4 },
    };

    for (const auto& c : cases)
    {
        for (const double rate : fx::sampleRates)
        {
            SCOPED_TRACE (juce::String (c.what) + " at " + juce::String (rate));
            // The 1.0e-9 added before flooring keeps a product that lands a hair under a whole
            // number from losing a sample. A real fraction is still cut: 0.375 s at 44.1 kHz is
            // 16537.5 samples, so the echo starts at 16537.
            const int at = 6000;   // after the 50 ms glide of a new processor
            // A fractional delay starts its echo on the whole sample before.
            const int expected = c.seconds < 0 ? 1 : (int) std::floor (c.seconds * rate + 1.0e-9);
            auto buffer = fx::impulse (2, at + expected + 100, at);
            auto delay = fx::make ("delay");
            fx::render (*delay, buffer, fx::params ("delay", { { "sync", c.sync }, { "time", c.time }, { "feedback", 0 }, { "mix", 100 } }),
                        rate, 256, c.bpm);
            // With the mix at 100 % the impulse itself is absent, so the first non-zero sample has
            // to be the echo. Dry signal leaking through would show up at the impulse's own
            // position.
            EXPECT_EQ (firstNonZero (buffer, 0), at + expected);
            EXPECT_EQ (firstNonZero (buffer, 1), at + expected);
        }
    }
}

TEST (Delay, ANewTimeGlidesOverFiftyMilliseconds)
{
    // From 100 to 110 ms the read position falls behind by 480 samples over 2400: for those 50 ms a
    // 1 kHz tone comes out at 800 Hz, before and after at 1 kHz, and never with a jump.
    const double rate = 48000.0;
    auto buffer = fx::sine (2, 48000, 1000.0, rate, 0.5f);
    auto delay = fx::make ("delay");
    delay->prepare (rate, 480, 2);
    const auto before = fx::params ("delay", { { "sync", 0 }, { "time", 100 }, { "feedback", 0 }, { "mix", 100 }, { "highcut", 20000 } });
    const auto after = fx::params ("delay", { { "sync", 0 }, { "time", 110 }, { "feedback", 0 }, { "mix", 100 }, { "highcut", 20000 } });
    // A multiple of the 480-sample block, so the new time takes effect exactly at a block start.
    const int change = 24000;

    for (int start = 0; start < buffer.getNumSamples(); start += 480)
        delay->process (buffer, start, 480, start < change ? before.data() : after.data(), { rate, 120.0 });

    // Each window is 2000 samples long and gives about 83.3 crossings at 1 kHz but 66.7 at 800 Hz,
    // so a tolerance of one tells them apart. The middle window runs from 200 to 2200 samples
    // after the change, inside the 2400-sample glide, and the last one begins 200 samples after
    // its end.
    EXPECT_NEAR (zeroCrossings (buffer, 0, change - 2000, change), 2000 * 2 * 1000 / rate, 1.0);
    EXPECT_NEAR (zeroCrossings (buffer, 0, change + 200, change + 2200), 2000 * 2 * 800 / rate, 1.0);
    EXPECT_NEAR (zeroCrossings (buffer, 0, change + 2600, change + 4600), 2000 * 2 * 1000 / rate, 1.0);

    float largestStep = 0.0f;
    // Starting at 10000 skips the entry of the tone, 4800 samples in, and the glide of the new
    // processor, which are no part of the change under test.
    for (int i = 10000; i < buffer.getNumSamples(); ++i)
        largestStep = std::max (largestStep, std::abs (buffer.getSample (0, i) - buffer.getSample (0, i - 1)));
    // The float ramp lands on its target with a fraction of a sample to spare; that small step is
    // all that may exceed the tone's own slope.
    EXPECT_LT (largestStep, 0.5f * 2.0f * juce::MathConstants<float>::pi * 1000.0f / (float) rate * 1.25f);
}

TEST (Delay, FeedbackIsLimitedTo95Percent)
{
    for (const float feedback : { 30.0f, 95.0f, 200.0f })
    {
        const double rate = 48000.0;
        // The delay of 250 ms is 12000 samples at 48 kHz, far longer than the 2400-sample burst,
        // so successive echoes don't overlap and can be measured one by one.
        const int burst = 2400, d = 12000;
        auto buffer = fx::sine (2, 3 * d + burst, 1000.0, rate, 0.5f);
        for (int ch = 0; ch < 2; ++ch)
            buffer.clear (ch, burst, buffer.getNumSamples() - burst);

        auto delay = fx::make ("delay");
        fx::render (*delay, buffer, fx::params ("delay", { { "sync", 0 }, { "time", 250 }, { "feedback", feedback }, { "mix", 100 } }), rate);
        // The second echo has been through the feedback once more than the first, so their ratio
        // is the feedback gain. Leaving 200 samples off both ends of the burst keeps the filters'
        // transients out of it. A setting of 200 % must give 0.95, the same as 95 %.
        const double ratio = fx::rms (buffer, 0, 2 * d + 200, burst - 400) / fx::rms (buffer, 0, d + 200, burst - 400);
        EXPECT_NEAR (ratio, std::min (feedback, 95.0f) * 0.01, 0.01) << feedback;
    }
}

TEST (Delay, PingPongStartsLeftThenAlternates)
{
    const double rate = 48000.0;
    const int at = 6000, d = 12000;
    auto input = fx::impulse (2, at + 3 * d + 2000, at);
    input.clear (1, 0, input.getNumSamples());   // a signal on the left only

    const auto render = [&] (float pingPong) {
        auto buffer = input;
        auto delay = fx::make ("delay");
        fx::render (*delay, buffer, fx::params ("delay", { { "sync", 0 }, { "time", 250 }, { "feedback", 50 },
                                                           { "pingpong", pingPong }, { "mix", 100 } }), rate);
        return buffer;
    };

    const auto pingPong = render (1), straight = render (0);
    // The window opens 10 samples before the echo is due and runs for 1000, which takes in the
    // whole impulse as the filters spread it. Echo 1 is the first repeat; echo 0 would be the
    // position of the input.
    const auto energy = [&] (int channel, int echo) { return fx::rms (pingPong, channel, at + echo * d - 10, 1000); };
    // The filters ring on a little, so "nothing" is 100 dB under the echo.
    const double echo = energy (0, 1), nothing = echo * 1.0e-5;
    // The expected order is left, right, left. The later echoes only have to clear loose limits,
    // 0.1 and 0.01 of the first, because their exact level also depends on the filters in the
    // loop.
    EXPECT_GT (echo, 0.0);
    EXPECT_LT (energy (1, 1), nothing);
    EXPECT_LT (energy (0, 2), nothing);
    EXPECT_GT (energy (1, 2), echo * 0.1);
    EXPECT_GT (energy (0, 3), echo * 0.01);
    EXPECT_LT (energy (1, 3), nothing);
    // The left line hears the mono sum: half the left input.
    EXPECT_NEAR (echo / fx::rms (straight, 0, at + d - 10, 1000), 0.5, 1.0e-4);
}

TEST (Delay, OneChannelBufferEchoesOnChannelZero)
{
    auto buffer = fx::impulse (1, 20000, 6000);
    auto delay = fx::make ("delay");
    fx::render (*delay, buffer, fx::params ("delay", { { "sync", 0 }, { "time", 100 }, { "feedback", 0 }, { "mix", 100 } }), 48000.0);
    // 100 ms at 48 kHz is 4800 samples, so the echo is due at 10800.
    EXPECT_EQ (firstNonZero (buffer, 0), 6000 + 4800);
}

TEST (Reverb, DecaysByDecayTimeAndWidthZeroIsMono)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const float decay : { 0.8f, 2.5f })
        {
            SCOPED_TRACE (juce::String (decay) + " s at " + juce::String (rate));
            // The length exceeds the decay time by a fifth and 0.3 s, so the -25 dB point lies
            // well inside the buffer: 1.26 s are rendered for a decay of 0.8 s, where that point
            // comes after about 0.33 s.
            auto buffer = fx::impulse (2, (int) (rate * (decay * 1.2 + 0.3)), 0);
            auto reverb = fx::make ("reverb");
            fx::render (*reverb, buffer, fx::params ("reverb", { { "decay", decay }, { "damping", 0 }, { "lowcut", 20 },
                                                                 { "predelay", 0 }, { "mix", 100 } }), rate);
            EXPECT_NEAR (reverbTime (buffer, rate), decay, decay * 0.15);
        }

        // Different left and right inputs: width 0 still gives one wet signal on both sides.
        auto stereo = fx::noise (2, 20000, 0.5f);
        // Inverting and scaling the right side makes the inputs differ however the noise was made.
        // Equality is then required to the bit, not just within a tolerance.
        stereo.applyGain (1, 0, 20000, -0.3f);
        auto reverb = fx::make ("reverb");
        fx::render (*reverb, stereo, fx::params ("reverb", { { "width", 0 }, { "mix", 100 } }), rate);
        for (int i = 0; i < 20000; ++i)
            ASSERT_EQ (stereo.getSample (0, i), stereo.getSample (1, i)) << i;
    }
}

TEST (Reverb, FullMixIsOnlyWetAndTimesHoldAtEveryRate)
{
    // Nothing comes out before the pre-delay, and the first reflection arrives at the same time
    // at 48 and 96 kHz (twice the samples).
    int onset[2] = {};
    int i = 0;

    for (const double rate : { 48000.0, 96000.0 })
    {
        auto buffer = fx::impulse (2, (int) rate / 2, 100);
        auto reverb = fx::make ("reverb");
        fx::render (*reverb, buffer, fx::params ("reverb", { { "predelay", 20 }, { "mix", 100 } }), rate);
        // The onset is counted from the impulse at sample 100. Any dry signal would give 0 here
        // and fail the pre-delay check, which asks for at least 960 samples at 48 kHz and 1920 at
        // 96 kHz.
        onset[i++] = firstNonZero (buffer, 0) - 100;
        EXPECT_GE (onset[i - 1], (int) (0.02 * rate));
    }

    // The two samples of slack allow for delay times being rounded to whole samples at either
    // rate.
    EXPECT_NEAR (onset[1], 2 * onset[0], 2);
}

TEST (Chorus, SettingsReachJucesChorusAndOneChannelSoundsLikeTheLeft)
{
    // The chorus's own values: percentages as fractions, and JUCE's limits applied.
    const struct { const char* what; std::initializer_list<std::pair<const char*, float>> settings; float rate, depth, delay, feedback, mix; } cases[] = {
        { "defaults", {}, 0.6f, 30 * 0.01f, 8.0f, 0.0f, 40 * 0.01f },
        { "negative feedback", { { "feedback", -90 }, { "mix", 100 } }, 0.6f, 30 * 0.01f, 8.0f, -90 * 0.01f, 1.0f },
        { "outside JUCE's limits", { { "rate", 50 }, { "delay", 150 }, { "depth", 130 } }, 20.0f, 1.0f, 99.0f, 0.0f, 40 * 0.01f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const double rate = 48000.0;
        const auto input = fx::noise (2, 12000, 0.5f);

        auto ours = input;
        auto chorus = fx::make ("chorus");
        fx::render (*chorus, ours, fx::params ("chorus", c.settings), rate, 500);

        juce::dsp::Chorus<float> reference;
        reference.prepare ({ rate, 500, 2 });
        reference.setRate (c.rate);
        reference.setDepth (c.depth);
        reference.setCentreDelay (c.delay);
        reference.setFeedback (c.feedback);
        reference.setMix (c.mix);
        // The reset comes after the setters so that the smoothed values start at these settings
        // instead of gliding to them.
        reference.reset();
        auto expected = input;
        // The blocks must be the same 500 samples as in the render above. 12000 samples make 24
        // whole blocks, so the fixed block length never runs past the end.
        for (int start = 0; start < expected.getNumSamples(); start += 500)
        {
            juce::dsp::AudioBlock<float> block (expected.getArrayOfWritePointers(), 2, (size_t) start, 500);
            reference.process (juce::dsp::ProcessContextReplacing<float> (block));
        }

        EXPECT_TRUE (fx::equalsDelayed (ours, expected, 0, 0));
        EXPECT_TRUE (fx::equalsDelayed (ours, expected, 1, 0));

        // One channel is compared with a stereo run that has the left input on both sides. The
        // same processor serves all three renders, so preparing it again must clear everything the
        // previous run left behind.
        juce::AudioBuffer<float> mono (1, input.getNumSamples());
        mono.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
        auto stereoOfLeft = input;
        stereoOfLeft.copyFrom (1, 0, input, 0, 0, input.getNumSamples());
        fx::render (*chorus, mono, fx::params ("chorus", c.settings), rate, 500);
        fx::render (*chorus, stereoOfLeft, fx::params ("chorus", c.settings), rate, 500);
        EXPECT_TRUE (fx::equalsDelayed (mono, stereoOfLeft, 0, 0));
    }
}
