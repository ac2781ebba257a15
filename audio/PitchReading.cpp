#include "audio/PitchReading.h"

#include <cmath>
#include <vector>

namespace qm
{

namespace
{
    const char* const noteNames[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    constexpr double threshold = 0.12;
}

PitchReading detectPitch (const float* x, int count, double rate)
{
    PitchReading result;

    if (x == nullptr || count < 256 || ! (rate > 0.0))
        return result;

    double sumOfSquares = 0.0;

    for (int i = 0; i < count; ++i)
        sumOfSquares += (double) x[i] * (double) x[i];

    if (std::sqrt (sumOfSquares / count) < 0.01)
        return result;

    const int minLag = std::max (2, (int) (rate / 1500.0));
    const int window = count / 2;
    const int maxLag = std::min ((int) (rate / 60.0), window - 1);

    if (minLag >= maxLag)
        return result;

    // One lag past the range (always within the buffer) tells whether a dip still falls at its end.
    const int lastLag = maxLag + 1;
    std::vector<double> difference ((size_t) lastLag + 1, 0.0);

    for (int lag = 1; lag <= lastLag; ++lag)
    {
        double sum = 0.0;

        for (int m = 0; m < window; ++m)
        {
            const auto d = (double) x[m] - (double) x[m + lag];
            sum += d * d;
        }

        difference[(size_t) lag] = sum;
    }

    std::vector<double> normalised ((size_t) lastLag + 1, 1.0);
    double runningSum = 0.0;

    for (int lag = 1; lag <= lastLag; ++lag)
    {
        runningSum += difference[(size_t) lag];
        normalised[(size_t) lag] = runningSum > 0.0 ? difference[(size_t) lag] * lag / runningSum : 1.0;
    }

    // The first dip is searched from the shortest lag: a tone above the range dips below minLag first,
    // and reading on would report one of its multiples, an octave or more too low.
    int t = 2;

    while (t <= maxLag && normalised[(size_t) t] >= threshold)
        ++t;

    if (t > maxLag)
        return result;

    while (t + 1 <= maxLag && normalised[(size_t) t] > normalised[(size_t) t + 1])
        ++t;

    // Outside the range: above it, or still falling at its end (the period lies beyond maxLag).
    if (t < minLag || (t == maxLag && normalised[(size_t) t] > normalised[(size_t) lastLag]))
        return result;

    auto period = (double) t;

    if (t > 1 && t < maxLag)
    {
        const auto before = normalised[(size_t) t - 1], at = normalised[(size_t) t], after = normalised[(size_t) t + 1];
        const auto curvature = before - 2.0 * at + after;

        if (std::abs (curvature) > 1.0e-12)
            period = t + 0.5 * (before - after) / curvature;
    }

    const auto frequency = rate / period;
    const auto semitones = 12.0 * std::log2 (frequency / 440.0) + 69.0;
    const auto midi = (int) std::round (semitones);   // halves away from zero

    result.frequencyHz = (float) frequency;
    result.noteName = noteNames[((midi % 12) + 12) % 12];
    result.octave = midi / 12 - 1;
    result.cents = (float) ((semitones - midi) * 100.0);
    result.valid = true;
    return result;
}

} // namespace qm
