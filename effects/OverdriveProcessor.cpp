/*
 * Sends the input through one soft-clipping pass of the oversampled shaper, then runs each channel
 * through a one-pole low-pass and an output gain. The filter's last output stays in toneState, so
 * it carries on smoothly from one block to the next. prepare has to come first, because until then
 * the shaper leaves the samples unshaped.
 */
#include "effects/OverdriveProcessor.h"

#include "effects/Dsp.h"

#include <cmath>

namespace qm::effects
{

enum OverdriveProcessor::Param : int { drive, tone, level };

void OverdriveProcessor::prepare (double newSampleRate, int maxBlockSize, int)
{
    sampleRate = newSampleRate;
    shaper.prepare (sampleRate, maxBlockSize);
    reset();
}

void OverdriveProcessor::reset()
{
    shaper.reset();
    toneState[0] = toneState[1] = 0.0f;
}

double OverdriveProcessor::getLatencySeconds() const
{
    return shaper.getLatencySeconds();
}

void OverdriveProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                  const float* params, const ProcessContext&)
{
    if (buffer.getNumChannels() < 2 || numSamples <= 0)
        return;

    const auto drive = static_cast<float> (std::pow (10.0, params[Param::drive] * 0.36 / 20.0));   // 0 ... 36 dB
    // The bias of 0.2 makes the curve asymmetric, which adds even harmonics.
    shaper.process (buffer, startSample, numSamples, drive, 1, 0.2f);

    // Tone 0 gives 1 kHz, 50 about 3.46 kHz and 100 gives 12 kHz, capped just below half the
    // sample rate.
    const double cutoff = std::min (0.49 * sampleRate, 1000.0 * std::pow (12.0, params[Param::tone] * 0.01));
    const auto toneCoeff = static_cast<float> (lowPassCoeff (cutoff, sampleRate));
    const auto level = static_cast<float> (0.8 * std::pow (10.0, params[Param::level] / 20.0));

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch, startSample);
        float y = toneState[ch];

        for (int i = 0; i < numSamples; ++i)
        {
            y = (y - samples[i]) * toneCoeff + samples[i];
            samples[i] = y * level;
        }

        toneState[ch] = y;
    }
}

} // namespace qm::effects
