/*
 * Makes test signals that depend only on the sample index, so block sizes do not change them.
 */
#include "engine/testing/TestSignals.h"

namespace qm::eng::testSignals
{

namespace
{
    constexpr juce::int64 rampPeriod = 1 << 20;
    constexpr double rampStep = 1.0 / (double) (1 << 21);
}

float rampValue (juce::int64 sampleIndex) noexcept
{
    // The second modulo brings negative indices into range: -1 becomes 2^20 - 1.
    const auto wrapped = ((sampleIndex % rampPeriod) + rampPeriod) % rampPeriod;
    return (float) ((double) (wrapped + 1) * rampStep);
}

int rampIndex (float value) noexcept
{
    const auto steps = (double) value / rampStep;
    const auto whole = std::round (steps);

    // Requires a whole number of steps from 1 to 2^20: 3 / 2^21 gives index 2, silence gives -1.
    if (std::abs (steps - whole) > 1.0e-3 || whole < 1.0 || whole > (double) rampPeriod)
        return -1;

    return (int) whole - 1;
}

ManualAudioIODevice::Signal ramp()
{
    return [] (juce::int64 i) { return rampValue (i); };
}

ManualAudioIODevice::Signal sine (double frequencyHz, double sampleRate, float amplitude)
{
    return [=] (juce::int64 i)
    {
        // Dropping whole cycles first keeps the sine precise at large indices.
        const auto cycles = std::fmod ((double) i * frequencyHz / sampleRate, 1.0);
        return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * cycles);
    };
}

ManualAudioIODevice::Signal constant (float value)
{
    return [value] (juce::int64) { return value; };
}

} // namespace qm::eng::testSignals
