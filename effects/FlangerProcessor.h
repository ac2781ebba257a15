#pragma once

#include "effects/DelayLine.h"
#include "effects/Processor.h"

namespace qm::effects
{

/** A swept comb with feedback; the right side sweeps a quarter cycle ahead of the left.
    Parameters: rate (Hz), depth (%), delay (ms, the longest), feedback (%, -95 ... 95), mix (%). */
class FlangerProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;

    /** Clears the lines; the LFO phase runs on. */
    void reset() override;

private:
    enum Param : int;

    double sampleRate = 48000.0;
    DelayLine lines[2];
    float lastOut[2] {};
    float lfoPhase = 0.0f;
};

} // namespace qm::effects
