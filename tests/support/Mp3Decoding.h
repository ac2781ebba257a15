#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace qm::test
{
/** What a decoder made of an MP3 file. */
struct Decoded
{
    juce::AudioBuffer<float> audio;
    juce::int64 gaplessLength = -1;  // from the info tag
    int errors = 0;
};

/** Decodes with mpg123, gapless, as 32-bit float stereo at the rate. */
Decoded decodeMp3 (const juce::File& file, double rate = 48000.0);
} // namespace qm::test
