#include "effects/PitchDetector.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qm::effects
{

void PitchDetector::prepare (double newSampleRate, int lookBackSamples)
{
    sampleRate = newSampleRate;
    decimation = sampleRate > 64000.0 ? 4 : 2;
    const double decimatedRate = sampleRate / decimation;
    minLag = std::max (2, static_cast<int> (decimatedRate / 1000.0));   // 1,000 Hz the highest pitch
    maxLag = windowLength = static_cast<int> (decimatedRate / 70.0);    // 70 Hz the lowest

    // With the window as long as the longest lag, the frame's middle lies lookBackSamples behind
    // the newest input.
    lookBack = std::max (0, lookBackSamples / decimation - maxLag);

    history.assign (historySize, 0.0f);
    frame.assign (static_cast<size_t> (windowLength + maxLag), 0.0f);
    cmnd.assign (static_cast<size_t> (maxLag + 1), 0.0f);
    reset();
}

void PitchDetector::reset() noexcept
{
    std::fill (history.begin(), history.end(), 0.0f);
    historyCount = 0;
    decimSum = 0.0f;
    decimCount = 0;
}

void PitchDetector::push (float sample) noexcept
{
    decimSum += sample;

    if (++decimCount == decimation)
    {
        history[static_cast<size_t> (historyCount % historySize)] = decimSum / static_cast<float> (decimation);
        ++historyCount;
        decimSum = 0.0f;
        decimCount = 0;
    }
}

double PitchDetector::estimate() noexcept
{
    const int frameLength = windowLength + maxLag;
    const int64_t start = historyCount - lookBack - frameLength;

    if (start < 0 || history.empty())
        return 0.0;

    double sumOfSquares = 0.0;

    for (int i = 0; i < frameLength; ++i)
    {
        const float x = history[static_cast<size_t> ((start + i) % historySize)];
        frame[static_cast<size_t> (i)] = x;
        sumOfSquares += static_cast<double> (x) * x;
    }

    if (std::sqrt (sumOfSquares / frameLength) < 0.003)
        return 0.0;

    cmnd[0] = 1.0f;
    float running = 0.0f;

    for (int t = 1; t <= maxLag; ++t)
    {
        // Eight running sums the compiler can keep in one vector register; a single sum would
        // make every addition wait for the one before.
        const float* a = frame.data();
        const float* b = frame.data() + t;
        std::array<float, 8> sums {};
        int i = 0;

        for (; i + 8 <= windowLength; i += 8)
            for (size_t k = 0; k < 8; ++k)
            {
                const float diff = a[i + (int) k] - b[i + (int) k];
                sums[k] += diff * diff;
            }

        float d = 0.0f;

        for (; i < windowLength; ++i)
            d += (a[i] - b[i]) * (a[i] - b[i]);

        for (const auto sum : sums)
            d += sum;

        running += d;
        cmnd[static_cast<size_t> (t)] = running > 0.0f ? static_cast<float> (t) * d / running : 1.0f;
    }

    const double period = findPeriod (cmnd.data(), minLag, maxLag);
    const double hz = period > 0.0 ? sampleRate / decimation / period : 0.0;
    return std::isfinite (hz) && hz > 0.0 ? hz : 0.0;
}

double PitchDetector::findPeriod (const float* curve, int minLag, int maxLag) noexcept
{
    int t = minLag;

    while (t < maxLag && ! (curve[t] < 0.15f))
        ++t;

    if (t >= maxLag)
        return 0.0;

    while (t + 1 < maxLag && curve[t] > curve[t + 1])
        ++t;

    // A curve still falling at the last lag can make the parabola's denominator tiny; at every real
    // minimum the offset is within half a lag, so holding it to one changes nothing else.
    const double before = curve[t - 1], here = curve[t], after = curve[t + 1];
    const double den = before - 2.0 * here + after;
    const double offset = std::abs (den) > 1.0e-9 ? std::clamp ((before - after) * 0.5 / den, -1.0, 1.0) : 0.0;
    const double period = t + offset;
    return std::isfinite (period) && period > 0.0 ? period : 0.0;
}

} // namespace qm::effects
