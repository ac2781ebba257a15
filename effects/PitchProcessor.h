#pragma once

#include "effects/AlignedDryMix.h"
#include "effects/Processor.h"
#include "effects/Stretcher.h"

namespace qm::effects
{

/** Pitch shifting without a change of speed, mixed with the dry signal delayed by the shifter's
    latency so that the two line up. Formants move with the pitch. A mono buffer feeds both shifter
    channels and gets channel 0 back. Parameters: semitones (st), cents (ct), mix (%). */
class PitchProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;
    double getLatencySeconds() const override;

    /** Shifted samples that came out as silence because the shifter fell behind (should stay 0). */
    int getShortfallCount() const noexcept   { return stretcher.getShortfallCount(); }

private:
    enum Param : int;

    Stretcher stretcher;
    juce::AudioBuffer<float> inBuffer, outBuffer;
    AlignedDryMix dryMix;
    double sampleRate = 48000.0;
    int maxBlock = 512;
    float lastShift = 1000.0f;   // no parameter gives this: the first block always sets the shift
};

} // namespace qm::effects
