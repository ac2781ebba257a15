/*
 * Reads a take in blocks and counts its passages of consecutive full-scale samples, then words
 * such a count as a notice for the user. The last state of each channel and the position of the
 * last hit carry over between blocks, so a run split by a block edge is still recognised.
 */
#include "audio/ClipCheck.h"

#include "engine/core/AudioFileManager.h"
#include "engine/core/FFmpegAudioFormat.h"

namespace qm
{
int countClippedRuns (const juce::File& file, const std::function<bool()>& shouldStop)
{
    juce::AudioFormatManager formats;
    eng::registerAudioFormats (formats);
    // A regular file read with its extension's format only: never a guess over every decoder.
    const auto reader = eng::AudioFileManager::createReaderFor (formats, file);

    if (reader == nullptr)
        return 0;

    constexpr int blockFrames = 65536;
    constexpr float fullScale = 0.999f;
    // A tenth of a second in samples: 4800 at 48 kHz.
    const auto gap = (juce::int64) (reader->sampleRate * 0.1);
    const auto numChannels = (int) reader->numChannels;

    juce::AudioBuffer<float> block (numChannels, blockFrames);
    std::vector<bool> previousClipped ((size_t) numChannels, false);
    // Far enough back for the first hit to count, yet small enough that subtracting it can't
    // overflow.
    juce::int64 lastEvent = -((juce::int64) 1 << 62);
    int count = 0;

    for (juce::int64 start = 0; start < reader->lengthInSamples && ! (shouldStop && shouldStop()); start += blockFrames)
    {
        const auto frames = (int) juce::jmin ((juce::int64) blockFrames, reader->lengthInSamples - start);

        if (! reader->read (&block, 0, frames, start, true, true))
            break;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto* samples = block.getReadPointer (channel);

            for (int i = 0; i < frames; ++i)
            {
                const bool clipped = std::abs (samples[i]) >= fullScale;
                const auto position = start + i;

                if (clipped && previousClipped[(size_t) channel])
                {
                    // At 48 kHz, with the last hit at 1003, one at 5803 is 4800 later and joins
                    // that passage; one at 5804 starts another.
                    if (position - lastEvent > gap)
                        ++count;

                    // Moves on with each hit, so a long unbroken run counts once.
                    lastEvent = position;
                }

                previousClipped[(size_t) channel] = clipped;
            }
        }
    }

    return count;
}

juce::String clipWarningText (int count)
{
    if (count <= 0)
        return {};

    return "Your mic was too loud in that take: it hit the top " + juce::String (count)
           + (count == 1 ? " time" : " times")
           + ", which sounds like crackling. Turn the Mic level down in Audio Settings (or the gain knob on your "
             "interface), or sing a little further from the mic, then record again.";
}
} // namespace qm
