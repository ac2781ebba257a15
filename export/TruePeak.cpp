#include "export/TruePeak.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>

namespace qm::truePeak
{

namespace
{
    constexpr int phases = 16;
    constexpr int halfLength = 128;
    constexpr int taps = 2 * halfLength;
    constexpr double kaiserBeta = 9.0;

    // Row m holds, for each phase p, the weight of sample j - halfLength + 1 + m in the signal p / phases
    // of a sample after sample j. Phase 0 gives sample j itself; it is kept so a row fills whole
    // vector registers, and the loop over phases vectorises without reordering any sum.
    using Table = std::array<std::array<float, phases>, taps>;

    Table makeTable()
    {
        Table table {};
        const auto pi = juce::MathConstants<double>::pi;
        const auto besselI0 = [] (double x)
        {
            double sum = 1.0, term = 1.0;

            for (int k = 1; k < 50; ++k)
            {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }

            return sum;
        };

        for (int p = 0; p < phases; ++p)
        {
            for (int m = 0; m < taps; ++m)
            {
                const auto t = (double) p / phases - (double) (m - halfLength + 1);
                const auto sinc = t == 0.0 ? 1.0 : std::sin (pi * t) / (pi * t);
                const auto r = t / halfLength;
                const auto window = std::abs (r) < 1.0 ? besselI0 (kaiserBeta * std::sqrt (1.0 - r * r)) / besselI0 (kaiserBeta)
                                                       : 0.0;
                table[(size_t) m][(size_t) p] = (float) (sinc * window);
            }
        }

        return table;
    }

    float finiteOrZero (float sample) noexcept
    {
        return std::isfinite (sample) ? sample : 0.0f;
    }

    // The highest magnitude between sample j and sample j + 1.
    float intervalPeak (const Table& table, const float* samples, int numSamples, int j) noexcept
    {
        std::array<float, taps> window;
        const auto first = j - halfLength + 1;

        for (int m = 0; m < taps; ++m)
        {
            const auto i = first + m;
            window[(size_t) m] = i >= 0 && i < numSamples ? finiteOrZero (samples[i]) : 0.0f;
        }

        std::array<float, phases> sums {};

        for (int m = 0; m < taps; ++m)
        {
            const auto& row = table[(size_t) m];
            const auto sample = window[(size_t) m];

            for (int p = 0; p < phases; ++p)
                sums[(size_t) p] += row[(size_t) p] * sample;
        }

        float peak = 0.0f;

        for (const auto sum : sums)
            peak = juce::jmax (peak, std::abs (sum));

        return peak;
    }
}

float loudestSample (const float* samples, int first, int last) noexcept
{
    float loudest = 0.0f;

    for (int i = first; i < last; ++i)
        loudest = juce::jmax (loudest, std::abs (finiteOrZero (samples[i])));

    return loudest;
}

float fineReading (const float* samples, int numSamples) noexcept
{
    if (samples == nullptr || numSamples <= 0)
        return 0.0f;

    return fineReading (samples, numSamples, 0, numSamples, loudestSample (samples, 0, numSamples));
}

float fineReading (const float* samples, int numSamples, int first, int last, float loudest) noexcept
{
    first = juce::jmax (0, first);
    last = juce::jmin (numSamples, last);

    if (samples == nullptr || first >= last || ! (loudest > 0.0f))
        return 0.0f;

    static const auto table = makeTable();

    const auto threshold = loudest * 0.708f;   // -3 dB
    const auto magnitude = [samples, numSamples] (int i)
    {
        return i >= 0 && i < numSamples ? std::abs (finiteOrZero (samples[i])) : 0.0f;
    };

    auto peak = loudest;
    auto lastInterval = first - 2;

    // Both intervals beside each loud sample that is a peak of the samples, each interval once; the
    // signal also rings past the last sample.
    for (int i = first; i < last; ++i)
    {
        // Most samples fail the first test, which also refuses NaN.
        const auto here = std::abs (samples[i]);

        if (! (here >= threshold) || ! std::isfinite (here) || here < magnitude (i - 1) || here < magnitude (i + 1))
            continue;

        for (int j = juce::jmax (i - 1, lastInterval + 1); j <= i; ++j)
            peak = juce::jmax (peak, intervalPeak (table, samples, numSamples, j));

        lastInterval = i;
    }

    return peak;
}

} // namespace qm::truePeak
