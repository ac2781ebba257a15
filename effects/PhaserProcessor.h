#pragma once

#include "effects/PhaserCore.h"
#include "effects/Processor.h"

namespace qm::effects
{

/** JUCE's phaser (as PhaserCore runs it) behind the processor interface.
    Parameters: rate (Hz), depth (%), centre (Hz), feedback (%, -95 ... 95), mix (%). */
class PhaserProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;

private:
    enum Param : int;

    PhaserCore phaser;
    // A one-channel block runs through this two-channel copy (see runOnTwoChannels).
    juce::AudioBuffer<float> monoScratch;
    // JUCE's phaser glides to new settings (the mix too) from where it stood; after a reset the
    // first block's settings apply at once, so a mix of 0 is the input from the first sample.
    bool settingsPending = true;
};

} // namespace qm::effects
