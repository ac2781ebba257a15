#pragma once

#include "export/ExportSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace qm
{

/** Writes the buffer as the settings' format into target, through target + ".part", which
    replaces an existing target only once it is complete. On failure returns false with one
    sentence for the user in message; the old target is then untouched. */
bool writeAudioFile (const juce::AudioBuffer<float>& buffer, double sampleRate, const ExportSettings& settings,
                     const juce::File& target, juce::String& message);

/** The first half of writeAudioFile: writes target + ".part" and returns it, or an empty file
    with one sentence in message (no part is left behind). */
juce::File writeAudioPart (const juce::AudioBuffer<float>& buffer, double sampleRate, const ExportSettings& settings,
                           const juce::File& target, juce::String& message);

/** The second half: renames a complete part over target in one step. */
bool replaceWithPart (const juce::File& part, const juce::File& target, juce::String& message);

/** Encodes the buffer as constant-bit-rate joint-stereo MP3 with an info tag. */
bool writeMp3 (const juce::AudioBuffer<float>& buffer, double sampleRate, int kbps,
               const juce::File& file, juce::String& message);

} // namespace qm
