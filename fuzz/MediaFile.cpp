// Fuzzing only: an audio file of one format, opened and read as the engine opens a clip's file.
// QM_FUZZ_EXTENSION names the format (".wav", ".mp3", ...).
#include "fuzz/FuzzInput.h"

#include "engine/core/AudioFileManager.h"
#include "engine/core/FFmpegAudioFormat.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static juce::AudioFormatManager formats;
    static const bool registered = (qm::eng::registerAudioFormats (formats), true);
    juce::ignoreUnused (registered);

    const auto file = qm::fuzz::fileWith (data, size, juce::String ("input") + QM_FUZZ_EXTENSION);

    if (auto reader = qm::eng::AudioFileManager::createReaderFor (formats, file, 1 << 16))
        qm::fuzz::readAll (*reader);

    return 0;
}
