#pragma once

#include "effects/Biquad.h"
#include "effects/DelayLine.h"
#include "effects/Processor.h"

namespace qm::effects
{

/** A tape delay: wow and flutter move the read head, and every echo passes a 90 Hz low cut, a
    tone low-pass and a saturator before it is fed back. The time follows the song tempo when
    synced and glides with a 120 ms time constant.
    Parameters: sync (division), time (ms), feedback (%), wow (%), flutter (%), saturation (%),
    tone (Hz), mix (%). */
class TapeEchoProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;

private:
    enum Param : int;

    double sampleRate = 48000.0;
    DelayLine lines[2];
    float toneCoeff = 0.0f;
    float toneState[2] {};
    Biquad lowCut;
    float wowPhase = 0.0f, flutterPhase = 0.0f;
    float smoothing = 0.0f;
    float delaySamples = -1.0f;   // below 0 until the first block, which jumps to its target
    float lastTone = -1.0f;
};

} // namespace qm::effects
