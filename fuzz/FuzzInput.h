// Fuzzing only: what every harness shares.
#pragma once

#include "engine/core/Utf8Text.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace qm::fuzz
{

/** The input as text the way the program makes text of outside bytes. */
inline juce::String textOf (const std::uint8_t* data, size_t size)
{
    return qm::eng::utf8Text::decode (data, size);
}

/** A folder of this process's own in the temporary folder. */
inline juce::File scratchFolder()
{
    static const auto folder = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("qm-fuzz-" + juce::String ((int) getpid()));
        f.createDirectory();
        return f;
    }();

    return folder;
}

/** A file in the scratch folder, holding the input. */
inline juce::File fileWith (const std::uint8_t* data, size_t size, const juce::String& name)
{
    auto file = scratchFolder().getChildFile (name);
    file.replaceWithData (data, size);
    return file;
}

/** Reads every sample a reader gives, up to a bound, as the program's readers would. */
inline void readAll (juce::AudioFormatReader& reader, juce::int64 maximumFrames = 1 << 20)
{
    juce::AudioBuffer<float> block ((int) juce::jmin (reader.numChannels, 8u), 4096);
    const auto frames = juce::jmin (reader.lengthInSamples, maximumFrames);

    for (juce::int64 start = 0; start < frames; start += block.getNumSamples())
        reader.read (&block, 0, (int) juce::jmin ((juce::int64) block.getNumSamples(), frames - start), start, true, true);

    // Seeks back and into the middle, as playback does.
    if (frames > 0)
    {
        reader.read (&block, 0, block.getNumSamples(), frames / 2, true, true);
        reader.read (&block, 0, block.getNumSamples(), 0, true, true);
    }

    // Past the end, as a clip whose offset points far into a short file asks: near it, and an int's
    // range and more away, into the middle of a buffer that ends where the span does.
    juce::AudioBuffer<float> span (block.getNumChannels(), 200);

    for (const auto start : { reader.lengthInSamples - 50, reader.lengthInSamples + 10, reader.lengthInSamples + ((juce::int64) 1 << 31),
                              reader.lengthInSamples + ((juce::int64) 1 << 32) - 1, (juce::int64) 1 << 40 })
        reader.read (&span, 100, 100, start, true, true);
}

} // namespace qm::fuzz
