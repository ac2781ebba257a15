#pragma once

#include "effects/Processor.h"
#include "effects/Svf.h"

namespace qm::effects
{

/** A resonant fourth-order low-, high- or band-pass whose cutoff an LFO can sweep by up to three
    octaves either way, free or in time with the song.
    Parameters: type (choice), cutoff (Hz), resonance (%), lfoSync (division), lfoRate (Hz),
    lfoDepth (%). */
class FilterProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;

    /** Clears the filter states; the LFO phase runs on. */
    void reset() override;

private:
    enum Type : int;
    enum Param : int;

    double sampleRate = 48000.0;
    Svf stage1, stage2;
    float lfoPhase = 0.0f;
};

} // namespace qm::effects
