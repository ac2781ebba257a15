#pragma once

#include "effects/Processor.h"

#include <juce_dsp/juce_dsp.h>

namespace qm::effects
{

/** JUCE's chorus behind the processor interface.
    Parameters: rate (Hz), depth (%), delay (ms), feedback (%), mix (%). */
class ChorusProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;

private:
    enum Param : int;

    juce::dsp::Chorus<float> chorus;
    // A one-channel block runs through this two-channel copy (see runOnTwoChannels).
    juce::AudioBuffer<float> monoScratch;
    // JUCE's chorus glides to new settings from its own defaults; after a reset the first block's
    // settings apply at once instead.
    bool settingsPending = true;
};

} // namespace qm::effects
