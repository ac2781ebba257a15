#pragma once

#include "effects/Processor.h"

namespace qm::effects
{

/** Noise gate with a 3 dB hysteresis and a hold time; a closed gate attenuates by the range.
    Parameters: threshold (dB), range (dB), attack (ms), hold (ms), release (ms). */
class GateProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;
    double getQuietBeforeRest() const override { return 0.0; }   // silent in, silent out at once

private:
    enum Param : int;

    double sampleRate = 48000.0;
    float detectorAttack = 0.0f, detectorRelease = 0.0f;
    float envelope = 0.0f;
    float gateGain = 0.0f;
    int holdCounter = 0;
    bool open = false;
};

} // namespace qm::effects
