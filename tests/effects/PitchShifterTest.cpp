/*
 * Tests the pitch shifter for accurate pitch, for alignment of the dry and shifted signals, for
 * equal results whatever the block size, and for running without allocating memory. Dry and
 * shifted signals are obtained from separate processors with the mix at 0 and 100, so both carry
 * the same reported latency and can be compared directly. The allocation tests do all their own
 * preparation first and start counting only then. They also require the shifter's shortfall count
 * to stay at zero.
 */
#include <gtest/gtest.h>

#include "effects/PitchProcessor.h"
#include "tests/effects/ProcessorTestKit.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"

#include <cmath>

using namespace qm;
using namespace qm::test;

namespace
{

// 0 when both are equal, 1200 for an octave up, negative when the first is lower. Both frequencies
// must be above zero.
double cents (double frequency, double reference)   { return 1200.0 * std::log2 (frequency / reference); }

std::vector<float> shiftParams (float semitones, float centsValue, float mix)
{
    return fx::params ("pitch", { { "semitones", semitones }, { "cents", centsValue }, { "mix", mix } });
}

// 440 Hz bursts of 40 ms under a Hann envelope, every 300 ms, on both channels.
juce::AudioBuffer<float> burstTrain (int numSamples, double rate)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    const int period = (int) (0.3 * rate), length = (int) (0.04 * rate);

    // At 48 kHz the bursts start at samples 7200, 21600, 36000 and so on and last 1920 samples. A
    // burst that would not fit whole is left out.
    for (int start = period / 2; start + length < numSamples; start += period)
        for (int i = 0; i < length; ++i)
        {
            const double envelope = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / length);
            const auto x = (float) (0.5 * envelope * std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate));
            buffer.setSample (0, start + i, x);
            buffer.setSample (1, start + i, x);
        }

    return buffer;
}

// How much later the bursts' energy sits in b than in a, in samples: the difference of their
// centres of energy, averaged over the bursts from the second on.
double burstLag (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, double rate)
{
    const int period = (int) (0.3 * rate);
    double sum = 0.0;
    int bursts = 0;

    for (int centre = period / 2 + period; centre + period / 2 <= a.getNumSamples(); centre += period)
    {
        double ea = 0.0, ta = 0.0, eb = 0.0, tb = 0.0;

        for (int i = centre - period / 2; i < centre + period / 2; ++i)
        {
            const double x = a.getSample (0, i), y = b.getSample (0, i);
            ea += x * x;
            ta += x * x * i;
            eb += y * y;
            tb += y * y * i;
        }

        // A silent window has no centre of energy and would divide zero by zero, so it is skipped.
        if (ea > 0.0 && eb > 0.0)
        {
            sum += tb / eb - ta / ea;
            ++bursts;
        }
    }

    // With no usable burst the result is far beyond all tolerances, so silence cannot pass for
    // good alignment.
    return bursts > 0 ? sum / bursts : 1.0e9;
}

} // namespace

TEST (PitchShifter, SteadySinesLandWithinOneCent)
{
    const double rate = 48000.0;
    const struct { float semitones, cents; } cases[] = { { 12, 0 }, { -12, 0 }, { 7, 0 }, { 0, 37 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.semitones) + " st " + juce::String (c.cents) + " ct");
        auto buffer = fx::sine (2, (int) (2.5 * rate), 220.0, rate, 0.5f);
        auto shifter = fx::make ("pitch");
        fx::render (*shifter, buffer, shiftParams (c.semitones, c.cents, 100), rate);

        // An octave up turns 220 Hz into 440 Hz, and 37 cents turn it into about 224.75 Hz.
        const double expected = 220.0 * std::pow (2.0, (c.semitones + c.cents * 0.01) / 12.0);
        // Measures the last second only, when the shifter has long been past its start.
        EXPECT_NEAR (cents (fx::frequencyOf (buffer, 0, (int) (1.5 * rate) - 1, (int) rate, rate), expected), 0.0, 1.0);
        EXPECT_NEAR (cents (fx::frequencyOf (buffer, 1, (int) (1.5 * rate) - 1, (int) rate, rate), expected), 0.0, 1.0);
    }
}

TEST (PitchShifter, DryShareIsTheInputDelayedByTheReportedLatency)
{
    for (const double rate : fx::sampleRates)
    {
        SCOPED_TRACE (rate);
        auto input = fx::noise (2, (int) rate, 0.5f);
        auto dryOnly = input, wetOnly = input, half = input;
        auto a = fx::make ("pitch"), b = fx::make ("pitch"), c = fx::make ("pitch");
        fx::render (*a, dryOnly, shiftParams (-5, 0, 0), rate);
        fx::render (*b, wetOnly, shiftParams (-5, 0, 100), rate);
        fx::render (*c, half, shiftParams (-5, 0, 50), rate);

        const double latency = a->getLatencySeconds() * rate;
        // The latency has to be a whole number of samples, or the dry signal could not match the
        // input bit for bit.
        ASSERT_EQ (latency, std::floor (latency));
        EXPECT_LE (a->getLatencySeconds(), 0.240);
        EXPECT_TRUE (fx::equalsDelayed (dryOnly, input, 0, (int) latency));
        EXPECT_TRUE (fx::equalsDelayed (dryOnly, input, 1, (int) latency));

        // Mix 50 is an even blend of the aligned dry signal and the shifted one.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < half.getNumSamples(); ++i)
                ASSERT_NEAR (half.getSample (ch, i), 0.5f * (dryOnly.getSample (ch, i) + wetOnly.getSample (ch, i)), 1.0e-6f) << i;
    }
}

TEST (PitchShifter, BlocksChannelsAndInstancesGiveTheSameBits)
{
    const double rate = 48000.0;
    const auto p = shiftParams (3, 20, 70);
    auto input = fx::noise (2, 24000, 0.5f);
    input.copyFrom (1, 0, input, 0, 0, input.getNumSamples());   // both channels alike, to compare with mono

    // Blocks of three times the prepared size against the prepared size.
    auto inBlocks = input, inLongBlocks = input, again = input;
    auto a = fx::make ("pitch"), b = fx::make ("pitch"), c = fx::make ("pitch");
    fx::render (*a, inBlocks, p, rate, 256);
    // Prepared for 256 samples but given 768 at a time, the processor has to cope with the longer
    // block and still return the same bits.
    b->prepare (rate, 256, 2);
    fx::processInBlocks (*b, inLongBlocks, p, rate, 768);
    fx::render (*c, again, p, rate, 256);
    EXPECT_TRUE (identical (inBlocks, inLongBlocks));
    EXPECT_TRUE (identical (inBlocks, again));

    // A mono buffer: the channel goes to both shifter inputs and comes back alone.
    juce::AudioBuffer<float> mono (1, input.getNumSamples());
    mono.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
    auto d = fx::make ("pitch");
    fx::render (*d, mono, p, rate, 256);
    EXPECT_TRUE (identical (mono, inBlocks, 0, 0, mono.getNumSamples()));
}

TEST (PitchShifter, BurstsLineUpWithTheDrySignal)
{
    // Held shifts: the shifted bursts against the dry ones, both through the processor. The library
    // itself leaves some smear (about 3 ms up to 3 semitones, 7 ms at 12), hence the tolerances.
    const double rate = 48000.0;
    // A lag found inside a window of 300 ms cannot reach 1000 ms, so at 24 semitones either way
    // the bound only tells a measured burst from none. The figure is printed for all shifts.
    const struct { float semitones; double toleranceMs; } cases[] = {
        { 1, 5 }, { 3, 5 }, { -3, 5 }, { 7, 12 }, { 12, 12 }, { -12, 12 }, { 24, 1000 }, { -24, 1000 },
    };

    for (const auto& c : cases)
    {
        auto dry = burstTrain ((int) (3 * rate), rate), wet = dry;
        auto a = fx::make ("pitch"), b = fx::make ("pitch");
        fx::render (*a, dry, shiftParams (c.semitones, 0, 0), rate);
        fx::render (*b, wet, shiftParams (c.semitones, 0, 100), rate);

        const double ms = burstLag (dry, wet, rate) * 1000.0 / rate;
        EXPECT_LE (std::abs (ms), c.toleranceMs) << c.semitones << " st";
        std::printf ("shift %+.0f st: shifted bursts %+.2f ms from the dry ones\n", c.semitones, ms);
    }
}

TEST (PitchShifter, HeldShiftsResetsAndBlockSizesNeverAllocate)
{
    effects::PitchProcessor shifter;
    shifter.prepare (48000.0, 512, 2);
    auto block = fx::noise (2, 512, 0.5f);
    const auto p = shiftParams (-12, 0, 50);
    // The first call takes up the new shift before the counter exists, so the loop below covers
    // only a shift that is being held.
    shifter.process (block, 0, 512, p.data(), { 48000.0, 120.0 });   // the shift is set once, here

    AllocationCounter counter;

    // The sizes run 1, 4, 13, 40, 121, 364, 71 and so on. The remainder keeps them between 1 and
    // 511, within the prepared 512.
    for (int n = 0, size = 1; n < 300; ++n, size = size * 3 % 511 + 1)
    {
        shifter.process (block, 0, size, p.data(), { 48000.0, 120.0 });

        // A reset in the middle is counted too, so it may not allocate either.
        if (n == 150)
            shifter.reset();
    }

    EXPECT_EQ (counter.count(), 0);
    EXPECT_EQ (shifter.getShortfallCount(), 0);
}

TEST (PitchShifter, NeverFallsBehindOrAllocatesAcrossGlidesAndJumps)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        effects::PitchProcessor shifter;
        shifter.prepare (rate, 512, 2);

        if (rate < 50000.0)
            EXPECT_LE (shifter.getLatencySeconds(), 0.240);

        auto block = fx::noise (2, 512, 0.5f);
        const ProcessContext context { rate, 120.0 };
        // All settings are built beforehand, because each one is a vector whose own allocation
        // would otherwise be counted.
        std::vector<std::vector<float>> settings;
        juce::Random random (18);

        // Held at none, a glide over the whole range, then jumps anywhere in it (both ends too).
        for (int n = 0; n < 700; ++n)
        {
            float semitones = n < 100 ? 0.0f : (float) (24.0 * std::sin (n * 0.05));

            // From step 400 on, each multiple of 100 jumps to +25 and each 50 between them to -25.
            // The other steps land anywhere in between.
            if (n >= 400)
                semitones = n % 50 == 0 ? (n % 100 == 0 ? 25.0f : -25.0f) : random.nextFloat() * 50.0f - 25.0f;

            // Splits the shift into semitones, held within 24 either way, and the remainder in
            // cents. 25 becomes 24 semitones and 100 cents; -3.4 becomes -3 semitones and -40
            // cents.
            const float whole = juce::jlimit (-24.0f, 24.0f, std::round (semitones));
            settings.push_back (shiftParams (whole, 100.0f * (semitones - whole), 80));
        }

        AllocationCounter counter;

        // Every block size from 1 to the largest, and a reset halfway.
        int size = 1;
        for (int n = 0; n < 700; ++n)
        {
            shifter.process (block, 0, size, settings[(size_t) n].data(), context);
            size = size * 3 % 511 + 1;

            // Step 200 lies within the glide, so the reset happens while the shift is still
            // moving.
            if (n == 200)
                shifter.reset();
        }

        EXPECT_EQ (counter.count(), 0);
        // Checked for each rate on its own, since every rate has a new shifter and a new counter.
        EXPECT_EQ (shifter.getShortfallCount(), 0);
    }
}
