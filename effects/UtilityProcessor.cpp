/*
 * Applies a gain with an optional polarity flip and, on stereo, rescales the side signal before
 * rebuilding left and right. Nothing is kept between blocks, so prepare() has nothing to do.
 */
#include "effects/UtilityProcessor.h"

#include "effects/Dsp.h"

#include <cmath>

namespace qm::effects
{

enum UtilityProcessor::Param : int { gain, polarity, mono, width };

void UtilityProcessor::prepare (double, int, int) {}

void UtilityProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                const float* params, const ProcessContext&)
{
    const int channels = channelsToProcess (buffer);

    if (numSamples <= 0 || channels == 0)
        return;

    auto gain = static_cast<float> (std::pow (10.0, params[Param::gain] / 20.0));

    if (isOn (params[Param::polarity]))
        gain = -gain;

    if (channels == 1)
    {
        buffer.applyGain (0, startSample, numSamples, gain);   // leaves a buffer marked silent alone
        return;
    }

    // Mono overrides the width: with the side at 0 both outputs equal the mid.
    const float width = isOn (params[Param::mono]) ? 0.0f : params[Param::width] * 0.01f;
    auto* left = buffer.getWritePointer (0, startSample);
    auto* right = buffer.getWritePointer (1, startSample);

    for (int i = 0; i < numSamples; ++i)
    {
        const float mid = (left[i] + right[i]) * 0.5f;
        // With left 1, right 0 and a width of 200 %, mid is 0.5 and side 1, giving 1.5 and -0.5
        // before the gain.
        const float side = (left[i] - right[i]) * 0.5f * width;
        left[i] = (mid + side) * gain;
        right[i] = (mid - side) * gain;
    }
}

} // namespace qm::effects
