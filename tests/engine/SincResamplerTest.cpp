#include "engine/playback/SincResampler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qm::eng::test
{

namespace
{
    /** A stereo source of two sines (different frequencies per channel) and what reading it gives. */
    struct Resampling
    {
        double fromRate, toRate, leftHz, rightHz;
        static constexpr int numOutputs = 4800;

        std::vector<float> left, right, outLeft, outRight;
        SincResampler::Mapping mapping;
        std::shared_ptr<const SincResampler> kernel;
        juce::int64 firstSource = 0;

        Resampling (double from, double to, double l, double r, bool wide = true)
            : fromRate (from), toRate (to), leftHz (l), rightHz (r)
        {
            kernel = std::make_shared<const SincResampler> (fromRate / toRate, wide);
            mapping = { 0.0, fromRate / toRate, 100.0 };    // starts inside the source, away from its start
            auto length = (int) std::ceil (mapping.positionOf (numOutputs)) + 2 * kernel->getHalfWidth() + 8;

            for (int i = 0; i < length; ++i)
            {
                left.push_back ((float) sine (leftHz, i));
                right.push_back ((float) sine (rightHz, i));
            }

            outLeft.assign (numOutputs, 0.0f);
            outRight.assign (numOutputs, 0.0f);
        }

        double sine (double hz, double sourceIndex) const
        {
            return 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * sourceIndex / fromRate);
        }

        /** Reads the outputs in calls of `blockSize` (the source always given from its start). */
        void run (int blockSize)
        {
            for (int done = 0; done < numOutputs; done += blockSize)
            {
                auto n = juce::jmin (blockSize, numOutputs - done);
                kernel->process ({ left.data(), right.data(), firstSource }, mapping, done,
                                 outLeft.data() + done, outRight.data() + done, n);
            }
        }

        /** The largest difference from the ideal sines, and the largest output level. */
        std::pair<double, double> errorAndPeak (double hz, const std::vector<float>& out) const
        {
            double error = 0.0, peak = 0.0;

            for (int i = 0; i < numOutputs; ++i)
            {
                error = juce::jmax (error, std::abs (out[(size_t) i] - sine (hz, mapping.positionOf (i))));
                peak = juce::jmax (peak, (double) std::abs (out[(size_t) i]));
            }

            return { error, peak };
        }
    };
}

TEST (SincResamplerTest, SinesInTheBandComeOutAsTheIdealSineAtTheNewRate)
{
    struct Case { double from, to, left, right; };

    for (auto wide : { true, false })
    {
        for (auto c : { Case { 44100.0, 48000.0, 1000.0, 15000.0 },
                        Case { 48000.0, 44100.0, 440.0, 18000.0 },
                        Case { 22050.0, 48000.0, 100.0, 9000.0 } })
        {
            SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to) + (wide ? " (wide vectors)" : " (baseline)"));
            Resampling r (c.from, c.to, c.left, c.right, wide);
            r.run (512);

            // 0.5 amplitude: 1e-3 is 54 dB below it, in every single sample.
            EXPECT_LT (r.errorAndPeak (c.left, r.outLeft).first, 1.0e-3);
            EXPECT_LT (r.errorAndPeak (c.right, r.outRight).first, 1.0e-3);

            if (! wide)
                continue;

            // Whatever the processor, the kernels compute the same sums (up to float rounding).
            Resampling baseline (c.from, c.to, c.left, c.right, false);
            baseline.run (512);

            for (size_t i = 0; i < r.outLeft.size(); ++i)
            {
                ASSERT_NEAR (r.outLeft[i], baseline.outLeft[i], 1.0e-6f) << i;
                ASSERT_NEAR (r.outRight[i], baseline.outRight[i], 1.0e-6f) << i;
            }
        }
    }
}

TEST (SincResamplerTest, ContentAboveTheLowerNyquistIsAttenuated)
{
    // Reading 48 kHz at 44.1 kHz: 22.5 and 23.5 kHz cannot be represented and must not fold back.
    Resampling r (48000.0, 44100.0, 22500.0, 23500.0);
    r.run (512);

    EXPECT_LT (r.errorAndPeak (0.0, r.outLeft).second, 0.5 * 1.0e-3);      // -60 dB
    EXPECT_LT (r.errorAndPeak (0.0, r.outRight).second, 0.5 * 1.0e-4);     // -80 dB
}

TEST (SincResamplerTest, BlockSplitsGiveTheSameSamples)
{
    // Live playback (small blocks) and offline renders (large ones) must agree exactly.
    Resampling whole (44100.0, 48000.0, 1000.0, 7000.0), split (44100.0, 48000.0, 1000.0, 7000.0);
    whole.mapping = split.mapping = { 13.37, 44100.0 / 48000.0, 112.5 };   // fractional everywhere
    whole.run (Resampling::numOutputs);
    split.run (61);

    EXPECT_EQ (whole.outLeft, split.outLeft);
    EXPECT_EQ (whole.outRight, split.outRight);
}

} // namespace qm::eng::test
