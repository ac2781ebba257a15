// Fuzzing only: the repair of a take a crash left, then the repaired take read.
#include "fuzz/FuzzInput.h"

#include "audio/TakeRepair.h"
#include "engine/core/AudioFileManager.h"
#include "engine/core/FFmpegAudioFormat.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static juce::AudioFormatManager formats;
    static const bool registered = (qm::eng::registerAudioFormats (formats), true);
    juce::ignoreUnused (registered);

    const auto file = qm::fuzz::fileWith (data, size, "take.wav");

    if (qm::repairTakeFile (file) == qm::takeRepaired)
        if (auto reader = qm::eng::AudioFileManager::createReaderFor (formats, file))
            qm::fuzz::readAll (*reader);

    return 0;
}
