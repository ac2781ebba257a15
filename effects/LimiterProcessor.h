#pragma once

#include "effects/DelayLine.h"
#include "effects/Processor.h"

#include <vector>

namespace qm::effects
{

/** Look-ahead brick-wall limiter: the gain starts falling before a peak arrives and no output
    sample leaves -ceiling ... +ceiling. The export uses it to keep a finished mix under its ceiling.
    Parameters: ceiling (dB), release (ms), gain (dB, applied before limiting). */
class LimiterProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;

    /** The look-ahead over the sample rate: the output lags the input by exactly the look-ahead. */
    double getLatencySeconds() const override;

    /** The look-ahead in samples: 1.5 ms, at least one sample. */
    int getLookAheadSamples() const noexcept     { return lookAhead; }

private:
    float smallestWindowGain() const noexcept;

    double sampleRate = 48000.0;
    int lookAhead = 1;
    DelayLine lines[2];
    std::vector<float> window;   // gain each of the last lookAhead + 1 input samples asks for
    int windowIndex = 0;
    float smoothedGain = 1.0f;
};

} // namespace qm::effects
