#pragma once

#include "effects/Biquad.h"
#include "effects/DelayLine.h"
#include "effects/Processor.h"

namespace qm::effects
{

/** Mid/side widening with a mono low end and an optional Haas delay on the right channel. Works on
    stereo buffers only: a one-channel buffer passes unchanged. Parameters: width (%: the side gain,
    0 mono, 100 as is, 200 double), haas (ms, up to 30), lowMono (Hz: the side's high-pass). */
class WidenerProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;

private:
    enum Param : int;

    double sampleRate = 48000.0;
    DelayLine delay;
    Biquad side;
    float lastLowMono = -1.0f;   // forces the first coefficient calculation
};

} // namespace qm::effects
