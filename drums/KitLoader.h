#pragma once

#include "drums/KitSamples.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>
#include <optional>

namespace qm::drums
{
    /** The highest file rate a kit sample may have; with the 8 second cap it bounds a sample's memory. */
    constexpr double maxFileSampleRate = 384000.0;

    /** The most channels a kit sample may have (7.1); all of them are mixed to mono. */
    constexpr int maxFileChannels = 8;

    /** The kit for a kit id at a sample rate: a built-in synthesised kit, or for "folder:<path>" the
        classic kit with each lane that a sound file in that folder names replaced by the file. */
    std::shared_ptr<KitSamples> loadKit (const juce::String& kitId, double sampleRate);

    /** The lane a sample's file name (without extension) names, or empty. */
    std::optional<int> classifySample (const juce::String& name);

    /** The first 8 seconds of a sound file as mono at the given rate; an empty buffer when the file
        can't be used (not a regular file, unknown format, bad header, more channels or a higher rate
        than a kit sample may have, not enough memory). */
    juce::AudioBuffer<float> readSample (juce::AudioFormatManager& formats, const juce::File& file, double sampleRate);
}
