// Fuzzing only: a sample of a drum kit on disk, read as a kit is loaded.
#include "fuzz/FuzzInput.h"

#include "drums/KitLoader.h"
#include "engine/core/FFmpegAudioFormat.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static juce::AudioFormatManager formats;
    static const bool registered = (qm::eng::registerAudioFormats (formats), true);
    juce::ignoreUnused (registered);

    const auto name = size > 0 && (data[0] & 1) != 0 ? "Kick 01.flac" : "Snare hit.wav";
    qm::drums::classifySample (qm::fuzz::textOf (data, juce::jmin (size, (size_t) 24)));
    qm::drums::readSample (formats, qm::fuzz::fileWith (data, size, name), 44100.0);
    return 0;
}
