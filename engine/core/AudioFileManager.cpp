#include "engine/core/AudioFileManager.h"
#include "engine/core/FFmpegAudioFormat.h"

namespace qm::eng
{

AudioFileManager::AudioFileManager()
{
    registerAudioFormats (formatManager);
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

    if (std::unique_ptr<juce::AudioFormatReader> reader { formatManager.createReaderFor (file) })
    {
        info.valid = reader->sampleRate > 0.0 && reader->numChannels > 0;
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
