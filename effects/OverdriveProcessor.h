#pragma once

#include "effects/OversampledShaper.h"
#include "effects/Processor.h"

namespace qm::effects
{

/** Pedal-style soft clipping with a one-pole tone control. Works on stereo buffers only: a
    one-channel buffer passes unchanged. Parameters: drive (%), tone (%), level (dB). */
class OverdriveProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;
    double getLatencySeconds() const override;

private:
    enum Param : int;

    double sampleRate = 48000.0;
    OversampledShaper shaper;
    float toneState[2] {};
};

} // namespace qm::effects
