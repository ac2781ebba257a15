#pragma once

#include "drums/KitSamples.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>
#include <optional>

namespace qm::drums
{
    // The highest device rate the program runs at; file reads are capped at 8 seconds of it.
    constexpr double maxSampleRate = 192000.0;

    // The kit for a kit id at a sample rate: a built-in synthesised kit, or for "folder:<path>" the
    // classic kit with each lane that a sound file in that folder names replaced by the file.
    std::shared_ptr<KitSamples> loadKit (const juce::String& kitId, double sampleRate);

    // The lane a sample's file name (without extension) names, or empty.
    std::optional<int> classifySample (const juce::String& name);

    // The first 8 seconds of a sound file as mono at the given rate; an empty buffer when the file
    // can't be read (unknown format, bad header, not enough memory).
    juce::AudioBuffer<float> readSample (juce::AudioFormatManager& formats, const juce::File& file, double sampleRate);
}
