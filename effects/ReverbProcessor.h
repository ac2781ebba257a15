#pragma once

#include "effects/Biquad.h"
#include "effects/DelayLine.h"
#include "effects/Processor.h"

#include <array>

namespace qm::effects
{

/** Modulated eight-line feedback delay network with pre-delay, input diffusion, damping, width and a
    low cut on the wet signal. A signal circulating in the network falls by 60 dB in `decay` seconds.
    Parameters: size (%), decay (s), damping (%), predelay (ms), width (%), lowcut (Hz), mix (%). */
class ReverbProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;

    static constexpr int numCombs = 8;
    static constexpr int numAllpasses = 4;

private:
    double sampleRate = 48000.0;
    std::array<DelayLine, numCombs> combs;
    std::array<DelayLine, numAllpasses> allpassLeft, allpassRight;
    DelayLine preDelayLeft, preDelayRight;
    std::array<float, numCombs> dampingState {};
    std::array<float, numCombs> phase {};   // radians
    Biquad lowCut;
    float lastLowCut = -1.0f;
};

} // namespace qm::effects
