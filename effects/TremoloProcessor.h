#pragma once

#include "effects/Processor.h"

namespace qm::effects
{

/** Level modulation by a sine, triangle or softened square, free or in time with the song; the
    right side's wave can lead the left's. The LFO runs on across resets and transport stops.
    Parameters: sync (division), rate (Hz), depth (%), shape (choice), stereo (degrees). */
class TremoloProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;

private:
    enum Param : int;

    double sampleRate = 48000.0;
    float lfoPhase = 0.0f;
};

} // namespace qm::effects
