#pragma once

#include "effects/Biquad.h"
#include "effects/Processor.h"

namespace qm::effects
{

/** Turns the spectrum around a pivot with one knob: a high shelf of the tilt's gain, with the whole
    signal lowered by half of it, so +6 dB gives -3 dB below the pivot and +3 dB above.
    Parameters: tilt (dB, positive is brighter), pivot (Hz). */
class TiltProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;

private:
    enum Param : int;

    double sampleRate = 48000.0;
    Biquad shelf;
    float lastTilt = -1000.0f, lastPivot = -1000.0f;
};

} // namespace qm::effects
