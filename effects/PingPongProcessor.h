#pragma once

#include "effects/DelayLine.h"
#include "effects/Processor.h"

namespace qm::effects
{

/** Echoes that bounce left, right, left: the summed input runs through two lines in a loop, each
    pass through a tone low-pass and scaled by the feedback. The time follows the song tempo when
    synced and glides over 50 ms when it changes.
    Parameters: sync (division), time (ms), feedback (%), spread (%), tone (Hz), mix (%). */
class PingPongProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;

private:
    struct Param;

    double sampleRate = 48000.0;
    DelayLine lines[2];   // line 0 feeds the left output, line 1 the right
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> time;   // samples
    float toneCoeff = 0.0f;
    float toneState[2] {};
    float lastTone = -1.0f;
};

} // namespace qm::effects
