/*
 * Settles where rendered audio ends: a short fade for a loop, a cut after the tail for a whole
 * song, and a matching length for stems. The buffers are changed in place.
 */
#include "export/ExportShaping.h"

#include <cmath>

namespace qm::exportShaping
{

void fadeOutLoopEnd (juce::AudioBuffer<float>& mix, double sampleRate)
{
    const auto length = mix.getNumSamples();
    // At 48 kHz this is 480 samples: the first is scaled by 480/480 and the last by 1/480. A
    // shorter mix fades over its whole length.
    const auto u = juce::jmin ((int) (sampleRate * 0.01), length);

    if (u <= 0)
        return;

    for (int ch = 0; ch < mix.getNumChannels(); ++ch)
    {
        auto* data = mix.getWritePointer (ch, length - u);

        for (int i = 0; i < u; ++i)
            data[i] *= (float) ((double) (u - i) / (double) u);
    }
}

void trimTail (juce::AudioBuffer<float>& mix, double songLengthSeconds, double sampleRate)
{
    constexpr float threshold = 3.1623e-5f;  // -90 dBFS
    const auto rendered = mix.getNumSamples();
    int lastAudible = -1;

    for (int ch = 0; ch < mix.getNumChannels(); ++ch)
    {
        const auto* data = mix.getReadPointer (ch);

        // Stopping at the latest audible sample found so far means a later channel can only move
        // the end further out.
        for (int i = rendered - 1; i > lastAudible; --i)
        {
            if (std::abs (data[i]) > threshold)
            {
                lastAudible = i;
                break;
            }
        }
    }

    const auto songSamples = (int) std::llround (songLengthSeconds * sampleRate);
    // With 96000 samples rendered, a song of 48000 and the last audible index 59999, 60000 samples
    // are kept.
    const auto length = juce::jmax (1, juce::jmin (rendered, juce::jmax (songSamples, lastAudible + 1)));

    if (length != rendered)
        mix.setSize (mix.getNumChannels(), length, true, true);
}

int matchedLength (int stemLength, int mixLength)
{
    return mixLength > 0 ? juce::jmin (stemLength, mixLength) : 1;
}

} // namespace qm::exportShaping
