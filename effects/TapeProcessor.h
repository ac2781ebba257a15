#pragma once

#include "effects/DelayLine.h"
#include "effects/Processor.h"

namespace qm::effects
{

/** Tape saturation: normalised tanh drive, a warmth low-pass and a slow-plus-fast wow on a 1 ms
    delay. The dry share is delayed by the same 1 ms (in whole samples), so any mix stays aligned with other tracks.
    Parameters: drive (%), warmth (%), wow (%), mix (%). */
class TapeProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;

    /** 1 ms rounded to whole samples: the centre of the wow's swing. */
    double getLatencySeconds() const override;

private:
    enum Param : int;

    double sampleRate = 48000.0;
    int latencySamples = 48;
    double slowPhase = 0.0, fastPhase = 0.0;   // cycles, 0 ... 1
    DelayLine wetLines[2], dryLines[2];
    float warmthState[2] {};
};

} // namespace qm::effects
