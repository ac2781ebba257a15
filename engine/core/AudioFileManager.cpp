#include "engine/core/AudioFileManager.h"
#include "engine/core/BoundedReader.h"
#include "engine/core/ChunkHidingInputStream.h"
#include "engine/core/FFmpegAudioFormat.h"
#include "engine/core/Mpg123AudioFormat.h"
#include "engine/core/RegularFileInputStream.h"
#include "engine/core/WavChunks.h"

namespace qm::eng
{

namespace
{
    constexpr int headerBufferBytes = 1 << 15;
}

AudioFileManager::AudioFileManager()
{
    registerAudioFormats (formatManager);
}

std::unique_ptr<juce::AudioFormatReader> AudioFileManager::createReaderFor (juce::AudioFormatManager& formats, const juce::File& file,
                                                                          int readBufferBytes, bool orByContent)
{
    auto* named = formats.findFormatForFileExtension (file.getFileExtension());

    if (named == nullptr)
        return {};

    // A folder or a pipe opens as a stream too: decoders then spin on it or block for ever. What
    // is opened is checked, so nothing swapped in after a check gets through.
    std::unique_ptr<juce::InputStream> stream (RegularFileInputStream::open (file));

    if (stream == nullptr)
        return {};

    if (readBufferBytes > 0)
        stream = std::make_unique<juce::BufferedInputStream> (stream.release(), readBufferBytes, true);

    const auto tryFormat = [&] (juce::AudioFormat& format) -> std::unique_ptr<juce::AudioFormatReader>
    {
        if (! stream->setPosition (0))
            return {};

        std::optional<wavChunks::Header> wavHeader;

        // JUCE's WAV reader copies some chunks whole, asking for as much memory as a chunk's size
        // field says, makes a channel type past its enum for each channel beyond 127, and sums an
        // RF64 data size near 2^63 past the largest position: such a file is refused before it looks.
        if (dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr)
        {
            const auto header = [&stream]
            {
                juce::BufferedInputStream buffered (stream.get(), headerBufferBytes, false);
                return wavChunks::read (buffered);
            }();

            if (header.has_value() && (header->largestCopiedChunk > wavChunks::largestCopiedChunkAllowed
                                        || header->largestChannelCount > maximumChannels
                                        || header->hiddenChunkTypes.size() > wavChunks::hiddenChunksAllowed
                                        || header->endOverflows))
                return {};

            stream->setPosition (0);

            wavHeader = header;

            if (header.has_value() && ! header->hiddenChunkTypes.empty())
                stream = std::make_unique<ChunkHidingInputStream> (std::move (stream), header->hiddenChunkTypes);
        }

        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream.get(), false));

        if (reader == nullptr || dynamic_cast<juce::WavAudioFormat*> (&format) == nullptr)
            return reader;

        // JUCE's WAV reader believes the data chunk's size, and reads what follows as samples. A
        // take being written holds all its size says: its writer puts samples in before the size.
        const auto bytesPerFrame = (juce::int64) reader->numChannels * (juce::int64) reader->bitsPerSample / 8;
        const auto held = wavHeader.has_value() && wavHeader->dataStart >= 0
                            ? wavChunks::framesInFile (*wavHeader, stream->getTotalLength(), bytesPerFrame)
                            : reader->lengthInSamples;
        auto bounded = std::make_unique<BoundedReader> (std::move (reader), held);

        // The text list is read by the walk, which steps over the pad byte after each odd value.
        if (wavHeader.has_value())
            for (const auto& [key, value] : { std::pair { juce::WavAudioFormat::riffInfoTitle, wavHeader->title },
                                              std::pair { juce::WavAudioFormat::riffInfoArtist, wavHeader->artist } })
                if (value.isNotEmpty())
                    bounded->metadataValues.set (key, value);

        return bounded;
    };

    // The format the extension names first; when asked, a file named for another (a WAV saved as
    // ".m4a") by what it holds. MP3 has no signature to tell it by: its decoder finds frames in anything.
    auto reader = tryFormat (*named);

    for (int i = 0; reader == nullptr && orByContent && i < formats.getNumKnownFormats(); ++i)
        if (auto* other = formats.getKnownFormat (i); other != named && dynamic_cast<Mpg123AudioFormat*> (other) == nullptr)
            reader = tryFormat (*other);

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
