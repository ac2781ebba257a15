/*
 * Takes one peak per sample across the channels, follows it at three speeds and turns the
 * differences between their levels in dB into a single gain for all channels. prepare() sets the
 * follower speeds, and the envelopes carry over between blocks.
 */
#include "effects/TransientProcessor.h"

#include "effects/ChannelPointers.h"
#include "effects/Dsp.h"

#include <cmath>

namespace qm::effects
{

enum TransientProcessor::Param : int { attack, sustain, output };

namespace
{
    inline float levelDb (float envelope) noexcept
    {
        // The floor of -180 dB keeps the logarithm finite in silence, where all three levels then
        // agree and nothing is shaped.
        return 20.0f * std::log10 (std::max (envelope, 1.0e-9f));
    }
}

void TransientProcessor::prepare (double sampleRate, int, int)
{
    const auto coeff = [sampleRate] (double ms) { return static_cast<float> (onePoleCoeff (ms * 0.001, sampleRate)); };
    fastEnv.attackCoeff = coeff (0.5);
    fastEnv.releaseCoeff = coeff (40.0);
    // Fast and slow share their release time, so they part mainly when the level rises, which is
    // what marks an onset.
    slowEnv.attackCoeff = coeff (20.0);
    slowEnv.releaseCoeff = coeff (40.0);
    sustainEnv.attackCoeff = coeff (0.5);
    sustainEnv.releaseCoeff = coeff (400.0);
    reset();
}

void TransientProcessor::reset()
{
    fastEnv.envelope = slowEnv.envelope = sustainEnv.envelope = 0.0f;
}

void TransientProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                  const float* params, const ProcessContext&)
{
    const float attackWeight = params[Param::attack] * 0.01f;
    const float sustainWeight = params[Param::sustain] * 0.01f;
    const float outputDb = params[Param::output];
    const ChannelPointers data (buffer, startSample);

    if (data.count == 0)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        // Read before the gain is written back, so the followers see the unshaped input.
        const float p = data.peakAt (i);

        for (auto* f : { &fastEnv, &slowEnv, &sustainEnv })
            f->envelope = followPeak (f->envelope, p, f->attackCoeff, f->releaseCoeff);

        const float fastDb = levelDb (fastEnv.envelope);
        // With fast at -6 dB and slow at -14 dB the onset is 8, and an attack of 50 % adds 4 dB.
        const float onset = juce::jlimit (0.0f, 12.0f, fastDb - levelDb (slowEnv.envelope));
        const float tail = juce::jlimit (0.0f, 12.0f, levelDb (sustainEnv.envelope) - fastDb);
        const float shapeDb = juce::jlimit (-24.0f, 12.0f, attackWeight * onset + sustainWeight * tail);
        const float gain = std::pow (10.0f, (shapeDb + outputDb) * 0.05f);

        for (int ch = 0; ch < data.count; ++ch)
            data.channel[ch][i] *= gain;
    }
}

} // namespace qm::effects
