#pragma once

#include "effects/Biquad.h"
#include "effects/OversampledShaper.h"
#include "effects/Processor.h"

namespace qm::effects
{

/** Distortion or fuzz at twice the sample rate, between an 80 Hz low-cut and a one-pole tone
    low-pass, a 20 Hz DC cut and the output level. Works on stereo buffers only: a one-channel
    buffer passes unchanged. Parameters: type (0 distortion, 1 fuzz), drive (%: 0 ... +40 dB),
    tone (%: 800 ... 9,600 Hz), level (dB). */
class DistortionProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;

    /** The oversampler's filter delay (a fractional number of samples); 0 before prepare(). */
    double getLatencySeconds() const override;

    /** The fuzz curve on one oversampled sample u = 2 x gain x input: tanh (3u) above zero,
        tanh (0.8u) otherwise, clamped to +-0.9. */
    static float fuzzCurve (float u) noexcept;

private:
    enum Type : int;
    enum Param : int;

    double sampleRate = 48000.0;
    OversampledShaper oversampling;
    Biquad lowCut, dcCut;
    float toneState[2] {};
};

} // namespace qm::effects
