#include "effects/OversampledShaper.h"

namespace qm::effects
{

namespace
{
    // JUCE's rational tanh, held at the point where it reaches +-1: within 1e-4 of tanh everywhere,
    // and cheap enough for every oversampled sample.
    inline float softClip (float x) noexcept
    {
        constexpr float limit = 4.9717869f;
        return juce::dsp::FastMathApproximations::tanh (juce::jlimit (-limit, limit, x));
    }
}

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
    const float offset = softClip (bias);   // the same curve, so silence stays exactly zero

    shapeWith (buffer, startSample, numSamples, [=] (float* samples, size_t length)
    {
        for (size_t i = 0; i < length; ++i)
            samples[i] = softClip (drive * samples[i] + bias) - offset;

        for (int stage = 1; stage < stages; ++stage)
            for (size_t i = 0; i < length; ++i)
                samples[i] = softClip (samples[i] + bias) - offset;
    });
}

} // namespace qm::effects
