#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>

namespace qm::effects
{

/** tanh waveshaping at twice the sample rate, which keeps the curve's aliasing down. Shared by the
    overdrive and the amp. */
class OversampledShaper
{
public:
    /** Makes a new two-channel 2x oversampler (half-band polyphase IIR) for the largest block. */
    void prepare (double sampleRate, int maxBlockSize);

    /** Shapes the first two channels in place: each oversampled sample s becomes, stages times,
        tanh (s' + bias) - tanh (bias), where s' is drive x s on the first pass and the previous
        result afterwards. The subtraction keeps silence at zero. */
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  float drive, int stages, float bias) noexcept;

    void reset() noexcept;

    /** The oversampler's filter delay; 0 before prepare(). */
    double getLatencySeconds() const noexcept;

private:
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    double sampleRate = 48000.0;
};

} // namespace qm::effects
