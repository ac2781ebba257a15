#pragma once

#include "engine/testing/ManualAudioIODevice.h"

namespace qm::eng::testSignals
{

/** A ramp whose value encodes the absolute sample index exactly (also through 24-bit files): sample i
    holds ((i mod 2^20) + 1) / 2^21, so a zero sample is silence and never an index. */
ManualAudioIODevice::Signal ramp();
float rampValue (juce::int64 sampleIndex) noexcept;

/** The sample index a ramp value stands for (modulo 2^20), or -1 for a value that is no ramp value. */
int rampIndex (float value) noexcept;

ManualAudioIODevice::Signal sine (double frequencyHz, double sampleRate, float amplitude = 0.5f);
ManualAudioIODevice::Signal constant (float value);

} // namespace qm::eng::testSignals
