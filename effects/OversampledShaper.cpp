#include "effects/OversampledShaper.h"

#include <cmath>

namespace qm::effects
{

void OversampledShaper::prepare (double newSampleRate, int maxBlockSize)
{
    oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);
    oversampler->initProcessing (static_cast<size_t> (juce::jmax (1, maxBlockSize)));
    sampleRate = newSampleRate;
}

void OversampledShaper::reset() noexcept
{
    if (oversampler != nullptr)
        oversampler->reset();
}

double OversampledShaper::getLatencySeconds() const noexcept
{
    return oversampler != nullptr ? oversampler->getLatencyInSamples() / sampleRate : 0.0;
}

void OversampledShaper::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                 float drive, int stages, float bias) noexcept
{
    if (oversampler == nullptr || numSamples <= 0 || buffer.getNumChannels() < 2)
        return;

    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2,
                                        static_cast<size_t> (startSample), static_cast<size_t> (numSamples));
    auto up = oversampler->processSamplesUp (block);
    const float offset = std::tanh (bias);

    for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
    {
        auto* samples = up.getChannelPointer (ch);

        for (size_t i = 0; i < up.getNumSamples(); ++i)
        {
            float s = drive * samples[i];

            for (int stage = 0; stage < stages; ++stage)
                s = std::tanh (s + bias) - offset;

            samples[i] = s;
        }
    }

    oversampler->processSamplesDown (block);
}

} // namespace qm::effects
