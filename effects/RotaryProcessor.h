#pragma once

#include "effects/Biquad.h"
#include "effects/DelayLine.h"
#include "effects/Processor.h"

namespace qm::effects
{

/** A rotating speaker: the saturated mono sum splits at 800 Hz into a drum (level swirl) and a horn
    (level swirl and Doppler, opposite on the two sides), each spinning up or down to its new speed.
    Speeds and phases run on across resets. Parameters: speed (Slow, Fast), accel (s, spin-up),
    drive (%), mix (%). */
class RotaryProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;

    /** The horn's current rotation speed in Hz. */
    float getHornHz() const noexcept        { return hornHz; }

private:
    enum Param : int;

    double sampleRate = 48000.0;
    DelayLine hornLine;
    Biquad drumFilter, hornFilter;
    float hornPhase = 0.0f, drumPhase = 0.0f;
    float hornHz = 0.8f, drumHz = 0.7f;
};

} // namespace qm::effects
