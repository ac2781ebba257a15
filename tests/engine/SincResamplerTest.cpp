#include "engine/playback/SincResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

            // 0.5 amplitude: 1e-5 is 94 dB below it, in every single sample.
            EXPECT_LT (r.errorAndPeak (c.left, r.outLeft).first, 1.0e-5);
            EXPECT_LT (r.errorAndPeak (c.right, r.outRight).first, 1.0e-5);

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

    EXPECT_LT (r.errorAndPeak (0.0, r.outLeft).second, 0.5 * 1.0e-5);      // -100 dB
    EXPECT_LT (r.errorAndPeak (0.0, r.outRight).second, 0.5 * 1.0e-5);
}

namespace
{
    /** Fits a sine of a known frequency (with an offset) to the output by least squares; the
        level of the fitted sine and of what is left over, in dB relative to the input's 0.5. */
    struct SineFit
    {
        double levelDecibels = 0.0, residueDecibels = 0.0;

        SineFit (const std::vector<float>& out, double cyclesPerSample, int skip)
        {
            // Normal equations of y = a sin + b cos + c, solved in double.
            double m[3][4] = {};

            for (size_t i = (size_t) skip; i < out.size() - (size_t) skip; ++i)
            {
                auto w = juce::MathConstants<double>::twoPi * cyclesPerSample * (double) i;
                const double basis[3] = { std::sin (w), std::cos (w), 1.0 };

                for (int r = 0; r < 3; ++r)
                {
                    for (int c = 0; c < 3; ++c)
                        m[r][c] += basis[r] * basis[c];

                    m[r][3] += basis[r] * out[i];
                }
            }

            for (int col = 0; col < 3; ++col)
                for (int r = 0; r < 3; ++r)
                    if (r != col)
                    {
                        auto factor = m[r][col] / m[col][col];

                        for (int c = col; c < 4; ++c)
                            m[r][c] -= factor * m[col][c];
                    }

            const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], dc = m[2][3] / m[2][2];
            double residue = 0.0;
            size_t count = 0;

            for (size_t i = (size_t) skip; i < out.size() - (size_t) skip; ++i, ++count)
            {
                auto w = juce::MathConstants<double>::twoPi * cyclesPerSample * (double) i;
                auto e = out[i] - (a * std::sin (w) + b * std::cos (w) + dc);
                residue += e * e;
            }

            auto amplitude = std::sqrt (a * a + b * b);
            levelDecibels = 20.0 * std::log10 (amplitude / 0.5);
            residueDecibels = 20.0 * std::log10 (std::sqrt (residue / (double) count) / (0.5 / std::sqrt (2.0)));
        }
    };
}

TEST (SincResamplerTest, DistortionAndNoiseStayFarBelowTheSignalAndThePassbandIsFlat)
{
    struct Case { double from, to, hz, maxResidueDecibels, maxLevelErrorDecibels; };

    for (auto wide : { true, false })
    {
        for (auto c : { Case { 44100.0, 48000.0, 1000.0, -120.0, 0.01 },  Case { 48000.0, 44100.0, 1000.0, -120.0, 0.01 },
                        Case { 44100.0, 48000.0, 10000.0, -110.0, 0.01 }, Case { 48000.0, 44100.0, 10000.0, -110.0, 0.01 },
                        Case { 44100.0, 48000.0, 18000.0, -110.0, 0.01 }, Case { 48000.0, 44100.0, 18000.0, -110.0, 0.01 },
                        Case { 44100.0, 48000.0, 20000.0, -100.0, 0.1 },  Case { 48000.0, 44100.0, 20000.0, -100.0, 0.1 },
                        // A ratio without a small whole-number fraction reads between the table's rows.
                        Case { 44100.0, 47993.0, 1000.0, -120.0, 0.01 }, Case { 44100.0, 47993.0, 18000.0, -110.0, 0.01 } })
        {
            SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to) + " at " + juce::String (c.hz) + " Hz"
                          + (wide ? " (wide vectors)" : " (baseline)"));
            Resampling r (c.from, c.to, c.hz, c.hz, wide);
            r.run (512);

            // The output sine has the input's frequency at the new rate, offset by where reading starts.
            SineFit fit (r.outLeft, c.hz / c.to, 0);
            EXPECT_LT (fit.residueDecibels, c.maxResidueDecibels);
            EXPECT_LT (std::abs (fit.levelDecibels), c.maxLevelErrorDecibels);
        }
    }
}

TEST (SincResamplerTest, BlockSplitsGiveTheSameSamplesAndReadOnlyTheSourceSpan)
{
    // Live playback (small blocks) and offline renders (large ones) must agree exactly, and each block
    // may be handed only the span it asks for: the source around it is NaN here, which any read of it
    // would carry into the output.
    struct Case { double from, to; };

    for (auto wide : { true, false })
    {
        // Exact ratios stepping less and more than one source sample per output, one whose positions
        // repeat every two outputs, and one read between rows.
        for (auto c : { Case { 44100.0, 48000.0 }, Case { 48000.0, 44100.0 }, Case { 22050.0, 48000.0 },
                        Case { 22050.0, 44100.0 }, Case { 44100.0, 47993.0 } })
        {
            // Blocks of one locate every output on its own; longer ones run through whole cycles.
            for (auto blockSize : { 1, 3, 61, 1000 })
            {
                SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to) + " in blocks of " + juce::String (blockSize)
                              + (wide ? " (wide vectors)" : " (baseline)"));
                Resampling whole (c.from, c.to, 1000.0, 7000.0, wide), split (c.from, c.to, 1000.0, 7000.0, wide);
                whole.mapping = split.mapping = { 13.37, c.from / c.to, 112.5 };   // fractional everywhere
                whole.run (Resampling::numOutputs);

                const std::vector<float> nans (split.left.size(), std::numeric_limits<float>::quiet_NaN());
                auto left = nans, right = nans;

                for (int done = 0; done < Resampling::numOutputs; done += blockSize)
                {
                    auto n = juce::jmin (blockSize, Resampling::numOutputs - done);
                    auto span = split.kernel->sourceSpan (split.mapping, done, n);
                    ASSERT_GE (span.getStart(), 0);
                    ASSERT_LT (span.getEnd(), (juce::int64) left.size());

                    auto copySpan = [&] (const std::vector<float>& fromLeft, const std::vector<float>& fromRight)
                    {
                        std::copy (fromLeft.begin() + span.getStart(), fromLeft.begin() + span.getEnd() + 1, left.begin() + span.getStart());
                        std::copy (fromRight.begin() + span.getStart(), fromRight.begin() + span.getEnd() + 1, right.begin() + span.getStart());
                    };

                    copySpan (split.left, split.right);
                    split.kernel->process ({ left.data(), right.data(), 0 }, split.mapping, done,
                                           split.outLeft.data() + done, split.outRight.data() + done, n);
                    copySpan (nans, nans);
                }

                ASSERT_EQ (whole.outLeft, split.outLeft);
                ASSERT_EQ (whole.outRight, split.outRight);
            }
        }
    }
}

TEST (SincResamplerTest, EachVectorWidthGivesTheBaselinesSumsWhateverTheBlocks)
{
    // The wide kernels sum exact ratios in groups of outputs laid out by period, cut wherever a block or
    // a period ends; the last group of a block reads only up to the end of the block's span (NaN after
    // it here). 22.05 to 44.1 kHz repeats every two outputs, fewer than a group.
    struct Case { double from, to; };
    juce::Random random (7);
    std::vector<float> left (12000), right (12000);

    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = random.nextFloat() - 0.5f;
        right[i] = random.nextFloat() - 0.5f;
    }

    constexpr int numOutputs = 3000;

    for (auto bits : { 256, 512 })
    {
        for (auto c : { Case { 44100.0, 48000.0 }, Case { 48000.0, 44100.0 }, Case { 22050.0, 44100.0 }, Case { 22050.0, 48000.0 } })
        {
            const SincResampler baseline (c.from / c.to, false), wide (c.from / c.to, true, bits);
            const SincResampler::Mapping mapping { 3.25, c.from / c.to, 150.5 };
            std::vector<float> expectedLeft (numOutputs), expectedRight (numOutputs);
            baseline.process ({ left.data(), right.data(), 0 }, mapping, 0, expectedLeft.data(), expectedRight.data(), numOutputs);

            for (auto blockSize : { 1, 5, 77, 512 })
            {
                SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to) + " with " + juce::String (bits)
                              + "-bit vectors in blocks of " + juce::String (blockSize));
                std::vector<float> outLeft (numOutputs), outRight (numOutputs), wholeLeft (numOutputs), wholeRight (numOutputs);
                wide.process ({ left.data(), right.data(), 0 }, mapping, 0, wholeLeft.data(), wholeRight.data(), numOutputs);

                for (int done = 0; done < numOutputs; done += blockSize)
                {
                    const auto n = juce::jmin (blockSize, numOutputs - done);
                    const auto span = wide.sourceSpan (mapping, done, n);
                    std::vector<float> spanLeft ((size_t) span.getLength() + 1 + 64, std::numeric_limits<float>::quiet_NaN());
                    auto spanRight = spanLeft;
                    std::copy (left.begin() + span.getStart(), left.begin() + span.getEnd() + 1, spanLeft.begin());
                    std::copy (right.begin() + span.getStart(), right.begin() + span.getEnd() + 1, spanRight.begin());
                    wide.process ({ spanLeft.data(), spanRight.data(), span.getStart() }, mapping, done,
                                  outLeft.data() + done, outRight.data() + done, n);
                }

                ASSERT_EQ (outLeft, wholeLeft);
                ASSERT_EQ (outRight, wholeRight);

                for (size_t i = 0; i < (size_t) numOutputs; ++i)
                {
                    ASSERT_NEAR (outLeft[i], expectedLeft[i], 1.0e-6f) << i;
                    ASSERT_NEAR (outRight[i], expectedRight[i], 1.0e-6f) << i;
                }
            }
        }
    }
}

} // namespace qm::eng::test
