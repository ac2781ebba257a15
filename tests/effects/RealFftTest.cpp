/*
 * Noise goes through the real FFT and comes out as separate real and imaginary arrays of n / 2 + 1
 * bins, which are checked against a reference and then turned back into samples. The inverse is
 * unscaled, so both tests divide its output by n before comparing it with the input.
 */
#include <gtest/gtest.h>

#include "effects/RealFft.h"
#include "tests/effects/ProcessorTestKit.h"

#include <cmath>
#include <complex>
#include <vector>

using namespace qm;

namespace
{
    std::vector<float> noise (int size, int seed)
    {
        const auto buffer = test::fx::noise (1, size, 1.0f, seed);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + size };
    }
}

// Every size from the smallest to one that takes all the pass shapes, against a DFT summed in
// double precision.
TEST (RealFft, ForwardIsTheDiscreteFourierTransformAndInverseUndoesIt)
{
    for (int order = 2; order <= 12; ++order)
    {
        SCOPED_TRACE (order);
        // Order 2 gives 4 samples and 3 bins, order 12 gives 4096 samples and 2049 bins.
        const int n = 1 << order;
        effects::RealFft fft (order);
        ASSERT_EQ (fft.getNumBins(), n / 2 + 1);

        const auto input = noise (n, order);
        std::vector<float> re (static_cast<size_t> (n / 2 + 1)), im (re.size());
        fft.forward (input.data(), re.data(), im.data());

        double worst = 0.0;

        for (int k = 0; k <= n / 2; ++k)
        {
            std::complex<double> sum;

            for (int j = 0; j < n; ++j)
                sum += (double) input[(size_t) j] * std::polar (1.0, -juce::MathConstants<double>::twoPi * k * j / n);

            worst = std::max (worst, std::abs (sum - std::complex<double> (re[(size_t) k], im[(size_t) k])));
        }

        // Rounding errors add up over the n summed samples, so the bound grows with n: 8e-6 at 4
        // samples, about 8.2e-3 at 4096.
        EXPECT_LT (worst, 2.0e-6 * n);

        std::vector<float> back (static_cast<size_t> (n));
        fft.inverse (re.data(), im.data(), back.data());

        for (int j = 0; j < n; ++j)
            ASSERT_NEAR (back[(size_t) j] / (float) n, input[(size_t) j], 1.0e-5f) << j;
    }
}

TEST (RealFft, InputAndOutputMayShareTheirArrays)
{
    effects::RealFft fft (8);
    const auto input = noise (256, 3);
    std::vector<float> re (129), im (129);
    fft.forward (input.data(), re.data(), im.data());

    // Forward from the array it writes, inverse into one it reads.
    auto shared = input;
    // The resize keeps the 256 samples and makes room for 2 x 129 values: real parts at 0 to 128,
    // imaginary parts at 129 to 257.
    shared.resize (258);
    fft.forward (shared.data(), shared.data(), shared.data() + 129);

    for (size_t k = 0; k < 129; ++k)
    {
        ASSERT_EQ (shared[k], re[k]);
        ASSERT_EQ (shared[129 + k], im[k]);
    }

    fft.inverse (shared.data(), shared.data() + 129, shared.data());

    for (size_t j = 0; j < 256; ++j)
        ASSERT_NEAR (shared[j] / 256.0f, input[j], 1.0e-5f) << j;
}
