#pragma once

#include "effects/Biquad.h"
#include "effects/Processor.h"

namespace qm::effects
{

/** De-esser: listens to a band-pass around the set frequency and turns the whole signal down by how
    far that band rises over the threshold, at most by the amount.
    Parameters: frequency (Hz), threshold (dB), amount (dB). */
class DeEsserProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;
    double getQuietBeforeRest() const override { return 0.0; }

private:
    enum Param : int;

    double sampleRate = 48000.0;
    Biquad bandPass;   // only measured, never heard
    float envelope = 0.0f;
    float detectorAttack = 0.0f, detectorRelease = 0.0f;
    float lastFrequency = -1.0f;
};

} // namespace qm::effects
