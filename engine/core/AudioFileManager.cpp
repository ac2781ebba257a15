#include "engine/core/AudioFileManager.h"
#include "engine/core/FFmpegAudioFormat.h"

#include <filesystem>

namespace qm::eng
{

AudioFileManager::AudioFileManager()
{
    registerAudioFormats (formatManager);
}

std::unique_ptr<juce::AudioFormatReader> AudioFileManager::createReaderFor (juce::AudioFormatManager& formats, const juce::File& file,
                                                                          int readBufferBytes)
{
    // A folder or a pipe opens as a stream too: decoders then spin on it or block for ever.
    std::error_code error;

    if (! std::filesystem::is_regular_file (std::filesystem::path (file.getFullPathName().toStdString()), error))
        return {};

    auto* format = formats.findFormatForFileExtension (file.getFileExtension());

    if (format == nullptr)
        return {};

    std::unique_ptr<juce::InputStream> stream (file.createInputStream().release());

    if (stream == nullptr)
        return {};

    if (readBufferBytes > 0)
        stream = std::make_unique<juce::BufferedInputStream> (stream.release(), readBufferBytes, true);

    std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.get(), false));

    if (reader == nullptr)
        return {};

    stream.release();   // the reader owns it now

    if (! (reader->sampleRate >= minimumSampleRate && reader->sampleRate <= maximumSampleRate)
         || reader->numChannels < 1 || reader->numChannels > (unsigned int) maximumChannels
         || reader->lengthInSamples < 0)
        return {};

    return reader;
}

AudioFileInfo AudioFileManager::getInfo (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    auto modified = file.getLastModificationTime();
    auto size = file.getSize();

    {
        const juce::ScopedLock sl (lock);
        auto found = cache.find (file.getFullPathName());

        if (found != cache.end() && found->second.modified == modified && found->second.size == size)
            return found->second.info;
    }

    AudioFileInfo info;

    if (auto reader = createReaderFor (formatManager, file))
    {
        info.valid = true;
        info.sampleRate = reader->sampleRate;
        info.lengthInSamples = reader->lengthInSamples;
        info.numChannels = (int) reader->numChannels;
        info.bitsPerSample = (int) reader->bitsPerSample;
    }

    const juce::ScopedLock sl (lock);
    cache[file.getFullPathName()] = { modified, size, info };
    return info;
}

void AudioFileManager::checkFileForChanges (const juce::File& file)
{
    const juce::ScopedLock sl (lock);
    cache.erase (file.getFullPathName());
}

} // namespace qm::eng
