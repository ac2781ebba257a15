#pragma once

#include "effects/Processor.h"

namespace qm::effects
{

/** Feed-forward peak compressor with a soft knee, makeup gain and a dry/wet mix; one detector
    follows both channels. Parameters: threshold (dB), ratio, attack (ms), release (ms), knee (dB),
    makeup (dB), mix (%). */
class CompressorProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;
    double getQuietBeforeRest() const override { return 0.0; }

    /** The static curve: the gain change in dB for a level overshootDb above the threshold. */
    static float gainChangeDb (float overshootDb, float ratio, float kneeDb) noexcept;

private:
    enum Param : int;

    double sampleRate = 48000.0;
    float envelope = 0.0f;
};

} // namespace qm::effects
