#pragma once

#include "effects/DelayLine.h"
#include "effects/Processor.h"

#include <cstdint>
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
    double getQuietBeforeRest() const override { return 0.0; }   // its look-ahead is its latency, which the chain counts

    /** The look-ahead over the sample rate: the output lags the input by exactly the look-ahead. */
    double getLatencySeconds() const override;

    /** The look-ahead in samples: 1.5 ms, at least one sample. */
    int getLookAheadSamples() const noexcept     { return lookAhead; }

private:
    enum Param : int;

    /** Adds the gain the newest input sample asks for and returns the smallest gain asked for by the
        last lookAhead + 1 samples. */
    float pushAndTakeSmallest (float gain) noexcept;

    struct WindowEntry
    {
        float gain;
        std::uint32_t sample;   // when it entered; the counter may wrap, ages are unsigned differences
    };

    double sampleRate = 48000.0;
    int lookAhead = 1;
    DelayLine lines[2];

    // The window's minimum as a monotonic queue in a ring of lookAhead + 1 entries made in prepare():
    // oldest and smallest at the front, gains rising strictly toward the newest at the back. Every
    // gain is at most 1, so starting empty is the same as starting from a window full of 1.
    std::vector<WindowEntry> queue;
    int queueFront = 0;
    int queueSize = 0;
    std::uint32_t sampleCounter = 0;
    float smoothedGain = 1.0f;
};

} // namespace qm::effects
