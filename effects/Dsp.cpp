/*
 * Turns parameter values and sample rates into the indices, frequencies, coefficients and times
 * that the processors work with.
 */
#include "effects/Dsp.h"

#include <algorithm>

namespace qm::effects
{

int channelsToProcess (const juce::AudioBuffer<float>& buffer) noexcept
{
    return std::min (buffer.getNumChannels(), 2);
}

int roundHalfEven (double value) noexcept
{
    const double nearest = std::round (value);

    // An exact half is rounded by way of its own half: 2.5 gives 2 x round (1.25) = 2, and 3.5
    // gives 2 x round (1.75) = 4.
    if (std::abs (value - std::trunc (value)) == 0.5)
        return static_cast<int> (2.0 * std::round (value / 2.0));

    return static_cast<int> (nearest);
}

double limitFrequency (double frequency, double sampleRate) noexcept
{
    if (frequency < 5.0)
        return 5.0;

    return limitFixedFrequency (frequency, sampleRate);
}

double limitFixedFrequency (double frequency, double sampleRate) noexcept
{
    return std::min (frequency, 0.49 * sampleRate);
}

double onePoleCoeff (double seconds, double sampleRate) noexcept
{
    return std::exp (-1.0 / (seconds * sampleRate));
}

double lowPassCoeff (double frequencyHz, double sampleRate) noexcept
{
    return std::exp (-juce::MathConstants<double>::twoPi * frequencyHz / sampleRate);
}

double syncSeconds (float division, double freeSeconds, double bpm) noexcept
{
    const int index = choiceIndex (division);

    // Index 6 is 1.5 beats long, so at 120 bpm it lasts 1.5 x 60 / 120 = 0.75 s.
    if (index >= 1 && index <= 9 && bpm > 0.0)
        return syncDivisionBeats[index] * 60.0 / bpm;

    return freeSeconds;
}

} // namespace qm::effects
