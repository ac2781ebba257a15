#pragma once

#include "effects/Biquad.h"
#include "effects/DelayLine.h"
#include "effects/PartitionedConvolver.h"
#include "effects/Processor.h"

#include <array>

namespace qm::effects
{

/** Convolution reverb over five responses that it synthesises itself (rooms, hall, plate, spring),
    followed by a pre-delay and a low and a high cut on the wet signal. Every prepare makes and
    installs all five, so switching between them while playing costs only a reset. The responses
    are scaled as JUCE's convolution normalises them; there is no latency.
    Parameters: impulse (choice), predelay (ms), lowcut (Hz), highcut (Hz), mix (%). */
class ConvolutionProcessor final : public Processor
{
public:
    /** Makes the five responses for the rate; throws only when memory runs out. */
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;

    static constexpr int numResponses = 5;

    /** The two-channel response of recipe index (0 "Small Room" ... 4 "Spring") at the rate. */
    static juce::AudioBuffer<float> makeImpulse (int index, double sampleRate);

private:
    enum Param : int;

    std::array<std::array<PartitionedConvolver, 2>, numResponses> engines;   // a pair per response
    juce::AudioBuffer<float> wet;
    DelayLine preDelay[2];
    Biquad lowCut, highCut;
    double sampleRate = 48000.0;
    int maxBlock = 512;
    int current = -1;
    float lastLowCut = -1.0f, lastHighCut = -1.0f;
};

} // namespace qm::effects
