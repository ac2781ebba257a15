#pragma once

#include "effects/Biquad.h"
#include "effects/DelayLine.h"
#include "effects/Processor.h"

namespace qm::effects
{

/** Stereo echo with tempo-synced or free times, filters inside the feedback loop and a ping-pong
    mode. A new time glides over 50 ms. Parameters: sync (division index), time (ms), feedback (%),
    lowcut (Hz), highcut (Hz), pingpong (on/off), mix (%). */
class DelayProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;
    double getQuietBeforeRest() const override { return 4.5; }   // the longest echo time

private:
    struct Param;

    void updateFilters (float lowCutHz, float highCutHz) noexcept;

    double sampleRate = 48000.0;
    DelayLine lines[2];
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> delaySamples;
    Biquad lowCut, highCut;
    float lastLowCut = -1.0f, lastHighCut = -1.0f;
};

} // namespace qm::effects
