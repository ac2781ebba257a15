#pragma once

#include "effects/Processor.h"
#include "effects/Svf.h"

namespace qm::effects
{

/** A resonant band-pass that the input's level sweeps from "low" up toward "high".
    Parameters: sensitivity (%), low (Hz), high (Hz), resonance (%), attack (ms), release (ms),
    mix (%). */
class AutoWahProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;

private:
    enum Param : int;

    double sampleRate = 48000.0;
    Svf svf;
    float attackCoeff = 0.0f, releaseCoeff = 0.0f, envelope = 0.0f;
};

} // namespace qm::effects
