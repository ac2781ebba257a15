#pragma once

#include "effects/DelayLine.h"
#include "effects/Processor.h"

namespace qm::effects
{

/** Pitch wobble: only the delayed signal, its 3.5 ms delay swept by up to 3 ms either way. The
    centre delay is the latency it reports, so the host keeps it aligned with other tracks.
    Parameters: rate (Hz), depth (%). */
class VibratoProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;

    /** Clears the lines; the LFO phase runs on. */
    void reset() override;

    /** Always 3.5 ms, the centre of the sweep. */
    double getLatencySeconds() const override;

private:
    enum Param : int;

    double sampleRate = 48000.0;
    DelayLine lines[2];
    float lfoPhase = 0.0f;
};

} // namespace qm::effects
