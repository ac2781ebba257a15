/*
 * Samples the resampling filter's kernel finely, sums it against cosines to get the frequency
 * response, and holds the passband and stop bands to their limits.
 */
#include "engine/playback/ResamplingFilter.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qm::eng::test
{

TEST (ResamplingFilterTest, ResponseHoldsItsLimitsAcrossTheWholeSweep)
{
    // The response of the continuous filter, from its samples at 1/160 (the 44.1 to 48 kHz table's
    // phases), between the tones the resampler tests play.
    constexpr int perSample = 160;
    const auto& filter = ResamplingFilter::get();
    std::vector<double> taps;

    // Both ends are included, so the count is odd and taps.size() / 2 is the tap at j = 0, which
    // gainAt takes as time zero.
    for (int j = -ResamplingFilter::halfWidth * perSample; j <= ResamplingFilter::halfWidth * perSample; ++j)
        taps.push_back (filter (j / (double) perSample));

    auto gainAt = [&] (double cyclesPerSample)
    {
        double sum = 0.0;
        const auto w = juce::MathConstants<double>::twoPi * cyclesPerSample / perSample;

        for (size_t i = 0; i < taps.size(); ++i)
            sum += taps[i] * std::cos (w * ((double) i - (double) (taps.size() / 2)));

        return sum;
    };

    const auto dc = gainAt (0.0);
    // The tiny term keeps log10 finite where the gain is exactly zero.
    auto decibels = [&] (double f) { return 20.0 * std::log10 (std::abs (gainAt (f) / dc) + 1.0e-300); };

    for (double f = 0.0; f <= 18000.0 / 44100.0; f += 0.002)
        EXPECT_NEAR (gainAt (f) / dc, 1.0, 1.0e-5) << f;

    EXPECT_GT (decibels (20000.0 / 44100.0), -0.1);

    struct Stop { double from, to, maxDecibels; };

    // Frequencies are in cycles per source sample: 0.5 is Nyquist, and 80 is half the 160 taps per
    // sample, past which the sampled response mirrors itself.
    for (auto s : { Stop { 0.51, 0.535, -105.0 }, Stop { 0.535, 0.95, -118.0 }, Stop { 0.95, 80.0, -125.0 } })
        for (double f = s.from; f <= s.to; f += (s.to - s.from) / 600.0)
            EXPECT_LT (decibels (f), s.maxDecibels) << f;
}

} // namespace qm::eng::test
