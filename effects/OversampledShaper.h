#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>

namespace qm::effects
{

/** Waveshaping at twice the sample rate, which keeps the curve's aliasing down. Shared by the
    overdrive, the amp (tanh stages) and the distortion (its own curves, through shapeWith()). */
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

    /** Shapes the first two channels in place with any curve: up-samples them, calls
        shapeChannel (float* samples, size_t length) on each oversampled channel and down-samples
        the result. Does nothing before prepare() or on a buffer of fewer than two channels. */
    template <typename ShapeChannel>
    void shapeWith (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, ShapeChannel&& shapeChannel) noexcept
    {
        if (oversampler == nullptr || numSamples <= 0 || buffer.getNumChannels() < 2)
            return;

        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2,
                                            static_cast<size_t> (startSample), static_cast<size_t> (numSamples));
        auto up = oversampler->processSamplesUp (block);

        for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
            shapeChannel (up.getChannelPointer (ch), up.getNumSamples());

        oversampler->processSamplesDown (block);
    }

    void reset() noexcept;

    /** The oversampler's filter delay; 0 before prepare(). */
    double getLatencySeconds() const noexcept;

private:
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    double sampleRate = 48000.0;
};

} // namespace qm::effects
