/*
 * Checks the convolution reverb from its generated responses up to the finished wet signal. The
 * responses are compared with their recipe and lengths, then impulses and noise go through the
 * processor with the dry signal turned off. fx::render serves processors that are still
 * unprepared, while fx::processInBlocks continues on a prepared one and keeps its state, so tests
 * that reuse a processor reset it between runs. The last test takes JUCE's own convolution as the
 * reference.
 */
#include <gtest/gtest.h>

#include "effects/Biquad.h"
#include "effects/ConvolutionProcessor.h"
#include "tests/effects/ProcessorTestKit.h"
#include "tests/support/TestSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <thread>

using namespace qm;
using namespace qm::test;

namespace
{
    const ProcessContext context48 { 48000.0, 120.0 };

    // Mix 100 removes the dry signal, and the two cuts sit at the edges of the audible range. They
    // still filter the output slightly, which a comparison with a bare convolution has to take
    // into account.
    std::vector<float> wetOnly (float impulse)
    {
        return fx::params ("convolution", { { "impulse", impulse }, { "predelay", 0 }, { "lowcut", 20 },
                                            { "highcut", 20000 }, { "mix", 100 } });
    }
}

TEST (ConvolutionProcessor, SmallRoomResponseFollowsItsRecipe)
{
    const auto response = effects::ConvolutionProcessor::makeImpulse (0, 48000.0);
    ASSERT_EQ (response.getNumChannels(), 2);
    ASSERT_EQ (response.getNumSamples(), 28800);

    // The opening of channel 1 worked out from the recipe: low-passed noise from its own seed,
    // a 0.45 s decay, a 3 ms fade-in, and reflections at 7 and 11 ms plus 13 samples.
    juce::Random random (1235);
    const double pole = std::exp (-2.0 * juce::MathConstants<double>::pi * 6500.0 / 48000.0);
    double lp = 0.0;

    for (int j = 0; j < 600; ++j)
    {
        const double noise = random.nextFloat() * 2.0f - 1.0f;
        lp = noise + (lp - noise) * pole;
        const double t = j / 48000.0;
        // The fade-in reaches 1 at sample 144. The factor 6.9 brings the decay to about a
        // thousandth, or -60 dB, after 0.45 s.
        double expected = std::min (t / 0.003, 1.0) * std::exp (-6.9 * t / 0.45) * lp;

        // 7 ms is 336 samples and 11 ms is 528, so with the 13 added the reflections land on 349
        // and 541. The loop runs to 600 to take in both.
        if (j == 349) expected += 0.5;
        if (j == 541) expected -= 0.44;

        ASSERT_NEAR (response.getSample (1, j), expected, 1.0e-5) << j;
    }

    // A second call has to give the same samples, so the noise may not depend on earlier calls.
    EXPECT_TRUE (identical (response, effects::ConvolutionProcessor::makeImpulse (0, 48000.0)));
}

TEST (ConvolutionProcessor, TheResponsesHaveTheirLengthsAtEveryRate)
{
    const struct { int index; double seconds; } cases[] = { { 0, 0.6 }, { 1, 1.3 }, { 2, 3.2 }, { 3, 2.2 }, { 4, 1.8 } };

    for (const double rate : fx::sampleRates)
        for (const auto& c : cases)
            EXPECT_EQ (effects::ConvolutionProcessor::makeImpulse (c.index, rate).getNumSamples(), (int) (rate * c.seconds))
                << c.index << " at " << rate;
}

TEST (ConvolutionProcessor, AnImpulseRightAfterPrepareAlreadyHasItsTail)
{
    const auto p = wetOnly (1);
    auto first = fx::impulse (2, 24000, 0);
    effects::ConvolutionProcessor fresh;
    // Nothing waits between preparing and the first block here, so a response that arrived late
    // would leave the tail missing or incomplete.
    fx::render (fresh, first, p, 48000.0, 512);

    // The same processor long after any background loading could have finished.
    effects::ConvolutionProcessor settled;
    settled.prepare (48000.0, 512, 2);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    fx::processInBlocks (settled, silence, p, 48000.0, 512);
    // Clears what the silent second left behind, so both processors meet the impulse in the same
    // state and can be compared exactly.
    settled.reset();
    auto later = fx::impulse (2, 24000, 0);
    fx::processInBlocks (settled, later, p, 48000.0, 512);

    EXPECT_TRUE (identical (first, later));
    // Two silent outputs would also be identical, so both channels must carry a tail from 2,400
    // samples, or 50 ms, onwards.
    EXPECT_GT (fx::rms (first, 0, 2400, 12000), 1.0e-4);
    EXPECT_GT (fx::rms (first, 1, 2400, 12000), 1.0e-4);
}

TEST (ConvolutionProcessor, ImpulseChoicesRoundAndClampAndMonoPassesUntouched)
{
    effects::ConvolutionProcessor processor;
    processor.prepare (48000.0, 512, 2);

    const auto run = [&processor] (float impulse)
    {
        processor.reset();
        auto buffer = fx::impulse (2, 4096, 0);
        fx::processInBlocks (processor, buffer, wetOnly (impulse), 48000.0, 512);
        return buffer;
    };

    // The setting is a float: 2.5 rounds up to 3, 1.4 goes down to 1, and values outside 0 to 4
    // are held at the nearest end.
    const struct { float value; int index; } cases[] = { { -1.0f, 0 }, { 7.0f, 4 }, { 2.5f, 3 }, { 1.4f, 1 } };

    for (const auto& c : cases)
        EXPECT_TRUE (identical (run (c.value), run ((float) c.index))) << c.value;

    // Without this the comparisons above would also pass if the setting had no effect.
    EXPECT_FALSE (identical (run (0), run (4)));

    // One channel goes into a processor prepared for two. It must come back unchanged even though
    // the mix is fully wet.
    auto mono = fx::noise (1, 2048, 0.5f);
    const auto input = mono;
    fx::processInBlocks (processor, mono, wetOnly (1), 48000.0, 512);
    EXPECT_TRUE (identical (mono, input));
}

TEST (ConvolutionProcessor, TakingAResponseUpAgainStartsItWithoutItsOldTail)
{
    effects::ConvolutionProcessor processor;
    processor.prepare (48000.0, 512, 2);

    const auto tailAfter = [&processor] (bool switchAway)
    {
        processor.reset();
        auto spring = fx::impulse (2, 2048, 0);
        fx::processInBlocks (processor, spring, wetOnly (4), 48000.0, 512);
        juce::AudioBuffer<float> silence (2, 2048);
        silence.clear();
        fx::processInBlocks (processor, silence, wetOnly (switchAway ? 0.0f : 4.0f), 48000.0, 512);
        // Processing happens in place, so the buffer now holds output and must be emptied before
        // it can serve as silent input again.
        silence.clear();
        fx::processInBlocks (processor, silence, wetOnly (4), 48000.0, 512);
        return silence.getMagnitude (0, 2048);
    };

    // Only what the wet filters still hold is left of the spring after a change away and back.
    EXPECT_LT (tailAfter (true), 0.01f * tailAfter (false));
}

TEST (ConvolutionProcessor, PreDelayMovesTheWetSignal)
{
    effects::ConvolutionProcessor processor;
    processor.prepare (48000.0, 512, 2);

    auto direct = fx::impulse (2, 8192, 0);
    fx::processInBlocks (processor, direct, wetOnly (3), 48000.0, 512);
    processor.reset();
    auto delayed = fx::impulse (2, 8192, 0);
    fx::processInBlocks (processor, delayed, fx::params ("convolution", { { "impulse", 3 }, { "predelay", 50 }, { "lowcut", 20 },
                                                                          { "highcut", 20000 }, { "mix", 100 } }), 48000.0, 512);

    for (int ch = 0; ch < 2; ++ch)
    {
        // A pre-delay of 50 ms is 2,400 samples at 48 kHz. Before that the output must be exactly
        // zero, and from there on it must repeat the undelayed run.
        EXPECT_EQ (delayed.getMagnitude (ch, 0, 2400), 0.0f);

        for (int i = 2400; i < 8192; ++i)
            ASSERT_NEAR (delayed.getSample (ch, i), direct.getSample (ch, i - 2400), 1.0e-6f) << i;
    }
}

// The reverb's own convolution against JUCE's on the same responses, normalised by JUCE, followed
// by the same wet filters: same scale, same channels, no latency, every partition in its place.
TEST (ConvolutionProcessor, TheWetSignalIsJucesConvolutionOfTheResponse)
{
    // These two responses last 0.6 and 3.2 s, so the comparison covers a short and a long one.
    for (const int index : { 0, 2 })
    {
        SCOPED_TRACE (index);
        const auto input = fx::noise (2, 24000, 0.5f, index + 1);

        auto ours = input;
        effects::ConvolutionProcessor processor;
        fx::render (processor, ours, wetOnly ((float) index), 48000.0, 512);

        auto theirs = input;
        juce::dsp::Convolution convolution { juce::dsp::Convolution::NonUniform { 512 } };
        // The response is loaded before prepare because JUCE otherwise loads it in the background,
        // and the first blocks could run without it. Trimming is off so that the start of the
        // response, and with it the timing, stays as generated.
        convolution.loadImpulseResponse (effects::ConvolutionProcessor::makeImpulse (index, 48000.0), 48000.0,
                                         juce::dsp::Convolution::Stereo::yes, juce::dsp::Convolution::Trim::no,
                                         juce::dsp::Convolution::Normalise::yes);
        convolution.prepare ({ 48000.0, 512, 2 });

        // 24,000 is not a multiple of 512, so the last block has only 448 samples.
        for (int start = 0; start < theirs.getNumSamples(); start += 512)
        {
            juce::dsp::AudioBlock<float> block (theirs.getArrayOfWritePointers(), 2, (size_t) start,
                                                (size_t) std::min (512, theirs.getNumSamples() - start));
            convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
        }

        // The processor filters its wet signal even at the widest settings, so the reference needs
        // the same high-pass at 20 Hz and low-pass at 20 kHz. The filters keep separate state for
        // each channel, which lets the channels be run one after the other.
        Biquad lowCut, highCut;
        lowCut.setHighPass (48000.0, 20.0);
        highCut.setLowPass (48000.0, 20000.0);
        lowCut.reset();
        highCut.reset();

        for (int ch = 0; ch < 2; ++ch)
        {
            auto* samples = theirs.getWritePointer (ch);

            for (int i = 0; i < theirs.getNumSamples(); ++i)
                samples[i] = highCut.tick (lowCut.tick (samples[i], ch), ch);

            juce::AudioBuffer<float> difference (1, 24000);
            difference.copyFrom (0, 0, ours, ch, 0, 24000);
            // Adding the reference with a gain of -1 leaves the error alone. Its RMS has to stay
            // below a thousandth of the reference, or -60 dB, which a wrong scale or a shift by
            // one sample would exceed.
            difference.addFrom (0, 0, theirs, ch, 0, 24000, -1.0f);

            EXPECT_LT (fx::rms (difference, 0, 0, 24000), 1.0e-3 * fx::rms (theirs, ch, 0, 24000)) << ch;
            // Makes sure the reference itself carries signal in its second half, so the comparison
            // is not made against near silence.
            EXPECT_GT (fx::rms (theirs, ch, 12000, 12000), 0.01);
        }
    }
}
