#pragma once

#include "effects/Processor.h"

namespace qm::effects
{

/** Gain, polarity, mono and stereo width. Stateless.
    Parameters: gain (dB), polarity ("Normal", "Inverted"), mono (on/off), width (%, 0 ... 200). */
class UtilityProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;

private:
    enum Param : int;
};

} // namespace qm::effects
