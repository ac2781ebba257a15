/*
 * Rounds samples to a limited number of levels and repeats each rounded value for a hold period,
 * blended with the input. Both channels take new values on the same sample.
 */
#include "effects/BitcrusherProcessor.h"

#include "effects/ChannelPointers.h"
#include "effects/Dsp.h"

namespace qm::effects
{

enum BitcrusherProcessor::Param : int { bits, downsample, mix };

void BitcrusherProcessor::prepare (double, int, int)
{
    reset();
}

void BitcrusherProcessor::reset()
{
    held[0] = held[1] = 0.0f;
    holdCounter = 0;
}

void BitcrusherProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                   const float* params, const ProcessContext&)
{
    const ChannelPointers channels (buffer, startSample);

    if (channels.count == 0 || numSamples <= 0)
        return;

    const int bitDepth = juce::jlimit (1, 16, roundHalfAway (params[Param::bits]));
    // 8 bits give 127 steps on each side of zero. 1 bit would give 0, which the max raises to 1 to
    // keep the division below valid.
    const auto steps = static_cast<float> (std::max (1, (1 << (bitDepth - 1)) - 1));
    const int hold = juce::jlimit (1, 64, roundHalfAway (params[Param::downsample]));
    const float wet = params[Param::mix] * 0.01f;
    const float dry = 1.0f - wet;

    for (int i = 0; i < numSamples; ++i)
    {
        const bool sampleNow = holdCounter == 0;
        // The remainder also copes with a shortened hold: a counter of 40 with hold now 8 becomes
        // 41 % 8 = 1.
        holdCounter = (holdCounter + 1) % hold;

        for (int ch = 0; ch < channels.count; ++ch)
        {
            const float x = channels.channel[ch][i];

            if (sampleNow)
                held[ch] = std::round (juce::jlimit (-1.0f, 1.0f, x) * steps) / steps;   // halves away from zero

            channels.channel[ch][i] = dry * x + wet * held[ch];
        }
    }
}

} // namespace qm::effects
