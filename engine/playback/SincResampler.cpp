#include "engine/playback/SincResampler.h"

#include <cmath>
#include <map>
#include <mutex>

namespace qm::eng
{

namespace
{
    constexpr int baseHalfWidth = 24;
    constexpr double kaiserBeta = 8.5;
    constexpr double passFraction = 0.92;    // cut-off as a fraction of the lower Nyquist frequency

    double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;

        for (int k = 1; k < 50; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;

            if (term < sum * 1.0e-12)
                break;
        }

        return sum;
    }
}

SincResampler::SincResampler (double ratio)
{
    auto stretch = juce::jmax (1.0, ratio);
    auto cutoff = passFraction / stretch;
    // Taps in whole groups of eight, so the dot products below run in vector registers.
    halfWidth = ((int) std::ceil (baseHalfWidth * stretch) + 3) / 4 * 4;
    numTaps = 2 * halfWidth;
    table.resize ((size_t) ((numPhases + 1) * numTaps));

    auto norm = besselI0 (kaiserBeta);

    for (int phase = 0; phase <= numPhases; ++phase)
    {
        auto frac = phase / (double) numPhases;
        auto* row = table.data() + phase * numTaps;
        double sum = 0.0;

        for (int t = 0; t < numTaps; ++t)
        {
            // Tap t reads source index floor(position) - halfWidth + 1 + t.
            auto x = frac + halfWidth - 1 - t;
            auto r = x / halfWidth;
            auto window = std::abs (r) >= 1.0 ? 0.0 : besselI0 (kaiserBeta * std::sqrt (1.0 - r * r)) / norm;
            auto arg = juce::MathConstants<double>::pi * cutoff * x;
            auto sinc = std::abs (arg) < 1.0e-12 ? 1.0 : std::sin (arg) / arg;
            auto w = cutoff * sinc * window;
            row[t] = (float) w;
            sum += w;
        }

        // Unity gain at DC for every phase.
        for (int t = 0; t < numTaps; ++t)
            row[t] = (float) (row[t] / sum);
    }
}

std::shared_ptr<const SincResampler> SincResampler::forRatio (double ratio)
{
    static std::mutex lock;
    static std::map<double, std::weak_ptr<const SincResampler>> cache;

    const std::scoped_lock sl (lock);
    auto key = juce::jmax (1.0, ratio);

    if (auto existing = cache[key].lock())
        return existing;

    auto made = std::make_shared<const SincResampler> (key);
    cache[key] = made;
    return made;
}

void SincResampler::process (const float* src, double firstPosition, double step, float* dest, int numSamples) const noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        auto position = firstPosition + i * step;
        auto index = (int) std::floor (position);
        auto phase = juce::jlimit (0, numPhases, (int) std::lround ((position - index) * numPhases));

        const auto* row = table.data() + phase * numTaps;
        const auto* s = src + index - halfWidth + 1;

        // Eight independent sums: the compiler keeps them in vector registers.
        float sums[8] = {};

        for (int t = 0; t < numTaps; t += 8)
            for (int k = 0; k < 8; ++k)
                sums[k] += row[t + k] * s[t + k];

        dest[i] = ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
    }
}

} // namespace qm::eng
