/*
 * Delays audio in place by swapping each sample with the one stored a full ring earlier, the ring
 * being as long as the delay.
 */
#include "engine/playback/LatencyDelay.h"

namespace qm::eng
{

LatencyDelay::LatencyDelay (int delaySamples, int numChannels) : delay (juce::jmax (0, delaySamples))
{
    if (delay > 0)
    {
        line.setSize (numChannels, delay);
        line.clear();
    }
}

void LatencyDelay::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (delay == 0)
        return;

    auto numChannels = juce::jmin (buffer.getNumChannels(), line.getNumChannels());
    int pos = writePos;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        auto* ring = line.getWritePointer (ch);
        pos = writePos;

        for (int i = 0; i < numSamples; ++i)
        {
            // With a delay of 3, inputs a b c d give 0 0 0 a: d lands in slot 0, where a was
            // waiting.
            std::swap (data[i], ring[pos]);

            if (++pos == delay)
                pos = 0;
        }
    }

    writePos = pos;
}

void LatencyDelay::clear() noexcept
{
    line.clear();
    writePos = 0;
}

} // namespace qm::eng
