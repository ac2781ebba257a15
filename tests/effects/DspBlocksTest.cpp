/*
 * Checks the building blocks of the effects in isolation: the biquad and state variable filters,
 * the delay ring and the small math helpers. Block routines are compared with their
 * sample-by-sample forms, mostly for exact equality, so a rewrite for speed must keep the order of
 * arithmetic. Filter recipes are checked through the frequency response computed from their
 * coefficients, without running a signal. Several tests read fields such as state, writeIndex and
 * buffer directly, so the layout of those types is part of what is fixed here.
 */
#include <gtest/gtest.h>

#include "effects/Biquad.h"
#include "effects/DelayLine.h"
#include "effects/Dsp.h"
#include "effects/Svf.h"

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

using namespace qm;

namespace
{

constexpr double twoPi = 6.283185307179586476925286766559;

std::vector<float> noise (int n, int seed = 1)
{
    // A fixed seed repeats the same sequence on each run, with values from -1 up to but not
    // including 1. Different seeds give channels distinct content.
    juce::Random random (seed);
    std::vector<float> v (static_cast<size_t> (n));
    for (auto& x : v)
        x = random.nextFloat() * 2.0f - 1.0f;
    return v;
}

std::complex<double> response (const Biquad& f, double sampleRate, double frequency)
{
    // The transfer function is evaluated on the unit circle. The leading 1.0 in the denominator
    // means the coefficients are already divided by a0, and a1 and a2 enter with a plus sign, so a
    // change of sign convention in Biquad would break this.
    const auto z1 = std::polar (1.0, -twoPi * frequency / sampleRate);
    const auto z2 = z1 * z1;
    return ((double) f.b0 + (double) f.b1 * z1 + (double) f.b2 * z2) / (1.0 + (double) f.a1 * z1 + (double) f.a2 * z2);
}

double gainDb (const Biquad& f, double sampleRate, double frequency)
{
    return 20.0 * std::log10 (std::abs (response (f, sampleRate, frequency)));
}

} // namespace

TEST (Biquad, NewSectionPassesSignalUnchanged)
{
    Biquad f;
    // 37 samples are nine strides of four and one left over, so both the main loop and the tail
    // are covered.
    auto v = noise (37);
    const auto original = v;
    f.process (v.data(), (int) v.size(), 0);
    EXPECT_EQ (v, original);
}

TEST (Biquad, BlockRoutineMatchesTickAndChannelSharesStateByLowBit)
{
    Biquad block, single;
    block.setPeaking (48000.0, 1000.0, 6.0, 1.0);
    // The copy is taken after setup and before processing, which gives both filters equal
    // coefficients and cleared state.
    single = block;

    // Lengths around the four-sample stride; channel 2 must continue channel 0, channel 3 channel 1.
    const int channels[] = { 0, 1, 2, 3, 0 };
    // The lengths add up to the 30 samples of noise. They put short blocks, a whole stride and
    // leftovers of 1 and 3 in sequence.
    const int lengths[] = { 1, 4, 7, 5, 13 };
    auto input = noise (30, 7);
    int offset = 0;

    for (int k = 0; k < 5; ++k)
    {
        std::vector<float> v (input.begin() + offset, input.begin() + offset + lengths[k]);
        block.process (v.data(), lengths[k], channels[k]);

        for (int i = 0; i < lengths[k]; ++i)
            EXPECT_EQ (v[(size_t) i], single.tick (input[(size_t) (offset + i)], channels[k] & 1)) << "block " << k;

        offset += lengths[k];
    }

    // Without this check the state comparisons below would also pass if neither filter had stored
    // anything.
    EXPECT_NE (block.state[0].z1, 0.0f);
    EXPECT_EQ (block.state[0].z1, single.state[0].z1);
    EXPECT_EQ (block.state[1].z2, single.state[1].z2);
}

TEST (Biquad, CascadeIsEachSectionInTurnBitForBit)
{
    // Up to more sections than one run of the cascade holds, mono and stereo, in several blocks.
    for (int numSections : { 1, 4, 9, 11 })
    {
        for (int numChannels : { 1, 2 })
        {
            std::vector<Biquad> cascaded ((size_t) numSections);

            // Each section gets its own frequency, gain and Q, so a section skipped, repeated or
            // run with another's state changes the output.
            for (int k = 0; k < numSections; ++k)
                cascaded[(size_t) k].setPeaking (48000.0, 200.0 * (k + 1), k % 2 == 0 ? 4.0 : -3.0, 0.7 + 0.1 * k);

            // The reference must be copied before the cascade runs, while the states are still
            // zero.
            auto reference = cascaded;
            std::vector<Biquad*> sections;

            // These pointers refer to the elements of cascaded, which must not be resized from
            // here on.
            for (auto& b : cascaded)
                sections.push_back (&b);

            auto left = noise (300, 3), right = noise (300, 4);
            auto expectedLeft = left, expectedRight = right;

            for (int start = 0; start < 300; start += 100)
            {
                // Both pointers are passed even in the mono case. There expectedRight stays equal
                // to the input, so the last comparison proves that the second channel was not
                // touched.
                float* data[] = { left.data() + start, right.data() + start };
                Biquad::processCascade (sections.data(), numSections, data, numChannels, 100);

                // Running one whole section before the next gives the same values as passing each
                // sample through all of them, because the sections only feed forward.
                for (auto& b : reference)
                    for (int ch = 0; ch < numChannels; ++ch)
                        for (int i = start; i < start + 100; ++i)
                        {
                            auto& x = (ch == 0 ? expectedLeft : expectedRight)[(size_t) i];
                            x = b.tick (x, ch);
                        }
            }

            EXPECT_EQ (left, expectedLeft) << numSections << " sections, " << numChannels << " channels";
            EXPECT_EQ (right, expectedRight) << numSections << " sections, " << numChannels << " channels";
        }
    }
}

TEST (Biquad, NonPositiveCountDoesNothingAndResetKeepsCoefficients)
{
    Biquad f;
    f.setLowPass (48000.0, 500.0);
    float x[] = { 1.0f, 0.5f };
    // With a low-pass set, a single processed sample would alter x, so the unchanged values show
    // that neither call ran.
    f.process (x, 0, 0);
    f.process (x, -3, 1);
    EXPECT_EQ (x[0], 1.0f);
    EXPECT_EQ (x[1], 0.5f);

    // Only channel 1 is run here, so it is the one whose state has something for reset to clear.
    f.process (x, 2, 1);
    EXPECT_NE (f.state[1].z1, 0.0f);
    const float b0 = f.b0, a1 = f.a1;
    f.reset();
    EXPECT_EQ (f.state[0].z1, 0.0f);
    EXPECT_EQ (f.state[1].z1, 0.0f);
    EXPECT_EQ (f.state[1].z2, 0.0f);
    EXPECT_EQ (f.b0, b0);
    EXPECT_EQ (f.a1, a1);
}

TEST (Biquad, RecipesGiveTheirResponses)
{
    const double sr = 48000.0, f0 = 1000.0;
    Biquad f;

    f.setLowPass (sr, f0);
    EXPECT_NEAR (gainDb (f, sr, 1.0), 0.0, 1e-3);
    // -3.01 dB is a gain of 1 / sqrt (2), the value of a Butterworth section at its cutoff.
    EXPECT_NEAR (gainDb (f, sr, f0), -3.01, 0.01);
    EXPECT_LT (gainDb (f, sr, 10000.0), -30.0);

    f.setHighPass (sr, f0);
    // A high-pass reaches its full gain at Nyquist, so it is read 1 Hz below it.
    EXPECT_NEAR (gainDb (f, sr, sr / 2 - 1), 0.0, 1e-3);
    EXPECT_NEAR (gainDb (f, sr, f0), -3.01, 0.01);
    EXPECT_LT (gainDb (f, sr, 100.0), -30.0);

    f.setAllPass (sr, f0);
    for (double hz : { 20.0, 500.0, 1000.0, 5000.0, 20000.0 })
        EXPECT_NEAR (gainDb (f, sr, hz), 0.0, 1e-3) << hz;
    // A second-order all-pass turns the phase by half a cycle at its centre. Rounding may give +pi
    // or -pi, hence the absolute value.
    EXPECT_NEAR (std::abs (std::arg (response (f, sr, f0))), juce::MathConstants<double>::pi, 1e-3);

    f.setBandPass (sr, f0);
    EXPECT_NEAR (gainDb (f, sr, f0), 0.0, 1e-3);
    EXPECT_LT (gainDb (f, sr, 20.0), -30.0);

    f.setHighShelf (sr, f0, 9.0);
    EXPECT_NEAR (gainDb (f, sr, 1.0), 0.0, 0.01);
    EXPECT_NEAR (gainDb (f, sr, 20000.0), 9.0, 0.1);
    // At its corner frequency the shelf has half its gain in decibels: 9 / 2 = 4.5.
    EXPECT_NEAR (gainDb (f, sr, f0), 4.5, 0.01);

    f.setLowShelf (sr, f0, -6.0, 0.7);
    EXPECT_NEAR (gainDb (f, sr, 1.0), -6.0, 0.01);
    EXPECT_NEAR (gainDb (f, sr, 20000.0), 0.0, 0.05);

    f.setPeaking (sr, f0, -8.0, 2.0);
    EXPECT_NEAR (gainDb (f, sr, f0), -8.0, 1e-3);
    EXPECT_NEAR (gainDb (f, sr, 1.0), 0.0, 1e-3);
}

TEST (Biquad, FixedRecipesUseTheirBandwidthConstants)
{
    // For these forms a2 = (1 - alpha) / (1 + alpha): recover alpha and compare with sin (w) / divisor.
    const double sr = 44100.0, f0 = 2500.0;
    const double s = std::sin (twoPi * f0 / sr);
    // This is the a2 relation above solved for alpha: an a2 of 0.6 gives 0.4 / 1.6 = 0.25. The
    // divisor compared against is 2 Q.
    const auto alphaOf = [] (const Biquad& f) { return (1.0 - f.a2) / (1.0 + f.a2); };

    Biquad f;
    f.setLowPass (sr, f0);   EXPECT_NEAR (alphaOf (f), s / 1.4142, 1e-6);
    f.setHighPass (sr, f0);  EXPECT_NEAR (alphaOf (f), s / 1.4142, 1e-6);
    f.setAllPass (sr, f0);   EXPECT_NEAR (alphaOf (f), s / 1.4142, 1e-6);
    f.setBandPass (sr, f0);  EXPECT_NEAR (alphaOf (f), s / 1.6, 1e-6);

    // The shelf: a2 = (m - k) / (m + k) with m = (A + 1) - (A - 1) c and k = 2 sqrt (A) alpha.
    const double a = std::pow (10.0, 6.0 / 40.0), c = std::cos (twoPi * f0 / sr);
    // The same inversion works for the shelf, with m in place of 1: k = m (1 - a2) / (1 + a2), and
    // dividing by 2 sqrt (A) leaves alpha. A takes the gain over 40, so 6 dB gives about 1.413.
    const double m = (a + 1.0) - (a - 1.0) * c;
    f.setHighShelf (sr, f0, 6.0);
    const double k = m * (1.0 - f.a2) / (1.0 + f.a2);
    EXPECT_NEAR (k / (2.0 * std::sqrt (a)), s / 1.2, 1e-5);
}

TEST (DelayLine, ReadsBehindTheNewestSampleWithClampsAndInterpolation)
{
    DelayLine ring;
    ring.setMaximumDelay (10);
    // The ring holds the requested 10 samples and four spare ones.
    ASSERT_EQ (ring.buffer.size(), 14u);
    EXPECT_EQ (ring.writeIndex, 0);

    // Write 1 ... 20 so the ring has wrapped; the newest is 20.
    for (int i = 1; i <= 20; ++i)
        ring.push ((float) i);

    // Since the newest value is 20, a whole delay d reads 20 - d. A delay of 0.25 weighs 0.75 x 20
    // + 0.25 x 19 = 19.75, and the longest, 11, reads 9.
    struct Case { float delay; float expected; };
    const Case cases[] = {
        { 0.0f, 20.0f },      // the sample just written
        { 1.0f, 19.0f },
        { 1.5f, 18.5f },      // mean of one and two behind
        { 0.25f, 19.75f },
        { -4.0f, 20.0f },     // negative reads the newest
        { std::numeric_limits<float>::quiet_NaN(), 20.0f },
        { 11.0f, 9.0f },      // size - 3 = 11 is the longest delay
        { 11.5f, 9.0f },
        { 500.0f, 9.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (ring.read (c.delay), c.expected) << "delay " << c.delay;
}

TEST (DelayLine, WholeSampleReadsKeepABadSampleToItself)
{
    DelayLine ring;
    // The ring has 6 + 4 = 10 places, so the longest delay is 7, which is where the request for 99
    // must end up.
    ring.setMaximumDelay (6);

    for (float x : { 1.0f, 2.0f, std::numeric_limits<float>::infinity(), 4.0f, 5.0f })
        ring.push (x);

    EXPECT_EQ (ring.readWhole (0), 5.0f);
    // An interpolated read also multiplies the neighbour by a weight of 0, and 0 x infinity is
    // NaN. The whole-sample read touches a single value and avoids this.
    EXPECT_EQ (ring.readWhole (1), 4.0f);   // an interpolated read of 1.0 gives NaN here
    EXPECT_TRUE (std::isinf (ring.readWhole (2)));
    EXPECT_EQ (ring.readWhole (-3), 5.0f);
    EXPECT_EQ (ring.readWhole (99), ring.readWhole (7));
    // A ring that was never given a size has no samples to read and returns 0.
    EXPECT_EQ (DelayLine().readWhole (2), 0.0f);
}

TEST (DelayLine, BlockWritesAndReadsMatchSampleBySample)
{
    // Blocks of changing length wrap around the ring; every read is the input exactly 37 samples late.
    constexpr int delay = 37;
    DelayLine ring;
    // The block is pushed before it is read, so the oldest sample needed is 37 + 63 = 100 behind
    // the newest. The capacity must cover the delay plus the longest block.
    ring.setMaximumDelay (delay + 64);
    std::vector<float> out (64);
    int next = 1;

    for (const int n : { 64, 1, 13, 64, 50, 64, 7, 64, 64, 33 })
    {
        std::vector<float> in ((size_t) n);
        for (auto& x : in)
            x = (float) next++;

        ring.pushBlock (in.data(), n);
        ring.readWholeBlock (out.data(), n, delay);

        for (int k = 0; k < n; ++k)
        {
            // The inputs count up from 1, so being 37 late means a value 37 lower: 40 comes out as
            // 3. The first 37 outputs come from the cleared ring and are 0.
            const float expected = std::max (0.0f, in[(size_t) k] - delay);
            ASSERT_EQ (out[(size_t) k], expected) << k;
        }

        EXPECT_EQ (ring.readWhole (0), in.back());
    }

    DelayLine empty;
    // Filling with 5 first shows that the zeros come from the read on the empty ring, not from old
    // contents.
    std::fill (out.begin(), out.end(), 5.0f);
    empty.readWholeBlock (out.data(), 8, 3);
    EXPECT_EQ (out[7], 0.0f);
}

TEST (DelayLine, ReadBeforeWriteIsOneSampleLongerAndClearKeepsPosition)
{
    DelayLine ring;
    ring.setMaximumDelay (8);

    // Read-then-write with d - 1 gives a delay of d.
    std::vector<float> out;
    for (int i = 1; i <= 12; ++i)
    {
        // At step i the newest sample is still i - 1, so a read of 2 returns i - 3. Step 4 gives 1
        // and step 12 gives 9; pushing first would shorten the delay by one.
        out.push_back (ring.read (3.0f - 1.0f));
        ring.push ((float) i);
    }
    EXPECT_EQ (out[3], 1.0f);
    EXPECT_EQ (out[11], 9.0f);

    // Clearing wipes the samples but leaves the write position, so the next push goes where it
    // would have gone anyway.
    const int position = ring.writeIndex;
    ring.clear();
    EXPECT_EQ (ring.writeIndex, position);
    EXPECT_EQ (ring.read (0.0f), 0.0f);
    ring.push (5.0f);
    EXPECT_EQ (ring.read (0.0f), 5.0f);
    EXPECT_EQ (ring.writeIndex, (position + 1) % (int) ring.buffer.size());
}

TEST (DelayLine, UnpreparedRingIsSilentAndSafe)
{
    DelayLine ring;
    // A push into a ring without a buffer must be ignored, as there is no place to write.
    ring.push (1.0f);
    EXPECT_EQ (ring.read (0.0f), 0.0f);
    EXPECT_EQ (ring.read (3.0f), 0.0f);

    ring.setMaximumDelay (-5);   // a negative capacity still gives the four spare samples
    EXPECT_EQ (ring.buffer.size(), 4u);
    ring.push (2.0f);
    // With four places the longest delay is 4 - 3 = 1, so 7 becomes 1 and reads the empty place
    // before the only sample pushed.
    EXPECT_EQ (ring.read (7.0f), 0.0f);
    EXPECT_EQ (ring.read (0.0f), 2.0f);
}

TEST (Svf, SetupClampsCutoffAndQ)
{
    const double sr = 48000.0;
    struct Case { double cutoff, q, sameCutoff, sameQ; };
    const Case cases[] = {
        { 5.0, 1.0, 10.0, 1.0 },
        { -100.0, 1.0, 10.0, 1.0 },
        { 30000.0, 1.0, 0.45 * sr, 1.0 },
        { 1000.0, 0.1, 1000.0, 0.3 },
    };

    // Each out-of-range setup is paired with the limit it should land on: 10 Hz, 0.45 x the rate,
    // or a Q of 0.3. Exact equality holds because limiting comes before the coefficients are
    // computed.
    for (const auto& c : cases)
    {
        Svf a, b;
        a.setup (sr, c.cutoff, c.q);
        b.setup (sr, c.sameCutoff, c.sameQ);
        EXPECT_EQ (a.k, b.k);
        EXPECT_EQ (a.a1, b.a1);
        EXPECT_EQ (a.a2, b.a2);
        EXPECT_EQ (a.a3, b.a3);
    }
}

TEST (Svf, OutputsSplitTheSignalAndBandHasUnityGainAtCutoff)
{
    const double sr = 48000.0, fc = 1200.0;
    Svf f;
    f.setup (sr, fc, 2.0);

    // low + k band + high gives the input back on every sample.
    auto v = noise (64, 3);
    for (float x : v)
    {
        const auto o = f.tick (x, 0);
        // The band output must be scaled by k for the three to add up to the input; the tolerance
        // covers float rounding.
        EXPECT_NEAR (o.low + f.k * o.band + o.high, x, 1e-5f);
    }

    // A sine at the cutoff: k x band settles to the input's amplitude; channel 3 shares channel 1's state.
    f.reset();
    EXPECT_EQ (f.ic1eq[0], 0.0f);
    float peak = 0.0f;
    for (int i = 0; i < 48000; ++i)
    {
        const float x = (float) std::sin (twoPi * fc * i / sr);
        // Alternating between channels 1 and 3 feeds one shared state an unbroken sine. With
        // separate states each would see every second sample and the peak would be wrong.
        const auto o = f.tick (x, (i % 2 == 0) ? 1 : 3);
        // The first 40000 samples are left out so the start-up has died away. At 40 samples per
        // cycle the sine hits its peak exactly on a sample.
        if (i > 40000)
            peak = std::max (peak, std::abs (f.k * o.band));
    }
    EXPECT_NEAR (peak, 1.0f, 0.01f);
    EXPECT_EQ (f.ic1eq[0], 0.0f);
}

TEST (DspHelpers, AdvancePhaseWrapsBelowOneAndHoldsAtZeroFrequency)
{
    float phase = 0.25f;
    EXPECT_EQ (effects::advancePhase (phase, 0.0, 48000.0), 0.25f);

    phase = 0.75f;
    // 0.75 plus half a cycle is 1.25, which wraps to 0.25; the stored phase must match the
    // returned one.
    EXPECT_EQ (effects::advancePhase (phase, 24000.0, 48000.0), 0.25f);
    EXPECT_EQ (phase, 0.25f);

    // Adding 1 to -1e-9 cannot be represented as a float below 1, so a plain wrap would return 1
    // and break the range that callers index with.
    phase = -1.0e-9f;   // rounds up to exactly 1 without the guard
    const float p = effects::advancePhase (phase, 0.0, 48000.0);
    EXPECT_GE (p, 0.0f);
    EXPECT_LT (p, 1.0f);

    phase = 0.0f;
    for (int i = 0; i < 100000; ++i)
    {
        const float q = effects::advancePhase (phase, 7919.3, 44100.0);
        ASSERT_GE (q, 0.0f);
        ASSERT_LT (q, 1.0f);
    }
}

TEST (DspHelpers, AdvancePhaseByIsTheFractionOfPhasePlusStep)
{
    // frac (phase + step), a result of exactly 1 held at 0; steps either way and past a whole cycle.
    juce::Random random (3);

    for (int i = 0; i < 200000; ++i)
    {
        // The first 100 starts are zero or tiny negatives, which aim at the rounding case; the
        // rest are spread over 0 to 1.
        const float start = i < 100 ? -1.0e-9f * (float) i : random.nextFloat();
        const float step = i % 3 == 0 ? random.nextFloat() * 1.0e-3f : (random.nextFloat() - 0.5f) * 5.0f;
        const float sum = start + step;
        // Taking floor handles negative sums as well: -0.25 - (-1) = 0.75.
        float expected = sum - std::floor (sum);
        if (expected >= 1.0f)
            expected = 0.0f;

        float phase = start;
        ASSERT_EQ (effects::advancePhaseBy (phase, step), expected) << start << " + " << step;
        ASSERT_EQ (phase, expected);
    }

    EXPECT_EQ (effects::phaseStep (441.0, 44100.0), 0.01f);
}

TEST (DspHelpers, DoubleWorkedFunctionsAreWithinHalfAFloatStep)
{
    // Each against its exact value in double, over inputs spread across the range that matters.
    const auto withinHalfAStep = [] (float actual, double exact)
    {
        const auto rounded = static_cast<float> (exact);
        // The step is the gap to the next larger float at the size of the rounded result. Staying
        // within half of it means the nearest float was returned; the small factor allows for
        // error in the double reference.
        const auto step = std::nextafter (std::abs (rounded), std::numeric_limits<float>::infinity()) - std::abs (rounded);
        return std::abs (static_cast<double> (actual) - exact) <= 0.5 * step * (1.0 + 1.0e-6);
    };

    // Growing by a constant factor gives each power of ten the same number of test points, about
    // 100000 in all, so tiny inputs are covered as densely as large ones.
    for (float x = 1.0e-12f; x < 30.0f; x *= 1.0003f)
    {
        for (const float v : { x, -x })
            ASSERT_TRUE (withinHalfAStep (effects::fastTanh (v), std::tanh (static_cast<double> (v)))) << v;

        ASSERT_TRUE (withinHalfAStep (effects::decibelsOf (x), 20.0 * std::log10 (static_cast<double> (x)))) << x;
    }

    // The steps of 0.0137 dB fall mostly between round decibel values, where a table or
    // approximation would be least exact.
    for (float db = -200.0f; db < 60.0f; db += 0.0137f)
        ASSERT_TRUE (withinHalfAStep (effects::gainOfDecibels (db), std::pow (10.0, db / 20.0))) << db;

    EXPECT_EQ (effects::fastTanh (0.0f), 0.0f);
    EXPECT_EQ (effects::fastTanh (std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_EQ (effects::fastTanh (-std::numeric_limits<float>::infinity()), -1.0f);
    // NaN must pass through instead of being limited to 1 or -1.
    EXPECT_TRUE (std::isnan (effects::fastTanh (std::numeric_limits<float>::quiet_NaN())));
}

TEST (DspHelpers, SyncSecondsFollowsTempoOrFreeTime)
{
    struct Case { float division; double bpm; double expected; };
    // One beat lasts 60 / bpm seconds, so 1/4 at 120 is 0.5 s, a dotted 1/8 is 0.75 beats or 0.375
    // s, and a triplet 1/8 is a third of a beat. The 0.123 passed as free time marks the rows that
    // must ignore the tempo.
    const Case cases[] = {
        { 3.0f, 120.0, 0.5 },         // 1/4
        { 2.5f, 120.0, 0.5 },         // halves away from zero: index 3
        { 2.49f, 120.0, 1.0 },        // 1/2
        { 1.0f, 60.0, 4.0 },          // 1/1
        { 7.0f, 120.0, 0.375 },       // 1/8 dotted
        { 8.0f, 90.0, 2.0 / 3.0 * 60.0 / 90.0 },
        { 9.0f, 120.0, 1.0 / 6.0 },   // 1/8 triplet
        { 0.0f, 120.0, 0.123 },       // Free
        { 0.4f, 120.0, 0.123 },
        { 10.0f, 120.0, 0.123 },      // outside the table
        { -1.0f, 120.0, 0.123 },
        { 3.0f, 0.0, 0.123 },         // no tempo
        { 3.0f, -90.0, 0.123 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (effects::syncSeconds (c.division, 0.123, c.bpm), c.expected) << c.division << " @ " << c.bpm;
}

TEST (DspHelpers, RoundingLimitsAndCoefficients)
{
    struct Case { double value; int away, even; };
    // The two roundings differ only at exact halves: 2.5 gives 3 away from zero and 2 to even,
    // while 3.5 gives 4 both ways.
    const Case cases[] = { { 2.5, 3, 2 }, { 3.5, 4, 4 }, { -2.5, -3, -2 }, { -0.5, -1, 0 }, { 0.5, 1, 0 },
                           { 2.4, 2, 2 }, { 2.6, 3, 3 }, { -1.49, -1, -1 }, { 100.5, 101, 100 }, { 101.5, 102, 102 } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (effects::roundHalfAway (c.value), c.away) << c.value;
        EXPECT_EQ (effects::roundHalfEven (c.value), c.even) << c.value;
    }

    EXPECT_EQ (effects::choiceIndex (2.5f), 3);
    EXPECT_EQ (effects::choiceIndex (1.5f), 2);
    EXPECT_EQ (effects::choiceIndex (0.49f), 0);
    EXPECT_EQ (effects::choiceIndex (-0.5f), -1);
    EXPECT_FALSE (effects::isOn (0.5f));
    EXPECT_TRUE (effects::isOn (0.51f));
    EXPECT_EQ (effects::wholeSamples (0.0015, 44100.0), 66);   // 66.15 truncated

    EXPECT_EQ (effects::limitFrequency (1.0, 48000.0), 5.0);
    EXPECT_EQ (effects::limitFrequency (-10.0, 48000.0), 5.0);
    EXPECT_EQ (effects::limitFrequency (1000.0, 48000.0), 1000.0);
    // The upper limit is 0.49 x the rate, here 23520 Hz. limitFixedFrequency shares it but has no
    // 5 Hz floor, so 1 Hz stays 1 Hz.
    EXPECT_DOUBLE_EQ (effects::limitFrequency (30000.0, 48000.0), 23520.0);
    EXPECT_EQ (effects::limitFixedFrequency (1.0, 48000.0), 1.0);
    EXPECT_DOUBLE_EQ (effects::limitFixedFrequency (30000.0, 44100.0), 21609.0);

    // A 10 ms follower reaches 1 - 1/e of a step after 10 ms.
    const double c = effects::onePoleCoeff (0.010, 48000.0);
    double y = 0.0;
    // 480 steps are 10 ms at 48 kHz. The remaining gap shrinks by c each time, so y ends at 1 -
    // c^480, about 0.632.
    for (int i = 0; i < 480; ++i)
        y = 1.0 + (y - 1.0) * c;
    EXPECT_NEAR (y, 1.0 - std::exp (-1.0), 1e-9);
    EXPECT_DOUBLE_EQ (effects::lowPassCoeff (1000.0, 48000.0), std::exp (-twoPi * 1000.0 / 48000.0));

    // Peak follower: attack while rising, release while falling.
    EXPECT_FLOAT_EQ (effects::followPeak (0.0f, 1.0f, 0.5f, 0.9f), 0.5f);
    // The coefficient is the share of the old value that is kept: falling from 1 to 0 with a
    // release of 0.9 leaves 0.9.
    EXPECT_FLOAT_EQ (effects::followPeak (1.0f, 0.0f, 0.5f, 0.9f), 0.9f);
}

TEST (DspHelpers, ChannelsToProcessIsAtMostTwo)
{
    // Counts above two, such as 6, must come back as 2, while a mono buffer keeps its single
    // channel.
    for (int n : { 1, 2, 3, 6 })
        EXPECT_EQ (effects::channelsToProcess (juce::AudioBuffer<float> (n, 8)), std::min (n, 2));
}
