#pragma once

#include "effects/Processor.h"

namespace qm::effects
{

/** Amplitude quantisation and sample-and-hold rate reduction with a dry/wet mix. The hold pattern
    runs on across blocks. Parameters: bits (1 ... 16), downsample (hold length in samples, 1 ... 64),
    mix (%). */
class BitcrusherProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;

private:
    enum Param : int;

    float held[2] {};
    int holdCounter = 0;   // position in the hold period, shared by both channels
};

} // namespace qm::effects
