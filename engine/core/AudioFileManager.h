#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace qm::eng
{

/** What the engine knows of an audio file; invalid when the file cannot be read. */
struct AudioFileInfo
{
    bool valid = false;
    double sampleRate = 0.0;
    juce::int64 lengthInSamples = 0;
    int numChannels = 0;
    int bitsPerSample = 0;

    double getLengthInSeconds() const noexcept     { return sampleRate > 0.0 ? (double) lengthInSamples / sampleRate : 0.0; }
};

/** The engine's format manager and a cache of file information (refreshed when a file changes). */
class AudioFileManager
{
public:
    AudioFileManager();

    juce::AudioFormatManager formatManager;

    /** The rates a source may have; files outside them are unusable (they play silence). */
    static constexpr double minimumSampleRate = 1000.0, maximumSampleRate = 384000.0;
    static constexpr int maximumChannels = 64;

    /** Opens a reader the engine can use, or null: only a regular file with an extension of a known
        format, read with that format (or, when orByContent is set and it refuses, with the first
        other format, MP3 aside, that knows the content), with a rate and channel count in range.
        A read buffer of that many bytes is put in front when asked. The reader is safe for a read
        at any start, and a WAV file is as long as the whole frames it holds; a WAV's title and
        artist are its metadata's riffInfoTitle and riffInfoArtist (see wavChunks::Header::title).
        Any thread. */
    static std::unique_ptr<juce::AudioFormatReader> createReaderFor (juce::AudioFormatManager&, const juce::File&,
                                                                     int readBufferBytes = 0, bool orByContent = false);

    AudioFileInfo getInfo (const juce::File&);

    /** Forgets what is cached for a file, so the next query reads it again. */
    void checkFileForChanges (const juce::File&);

private:
    struct CachedInfo
    {
        juce::Time modified;
        juce::int64 size = 0;
        AudioFileInfo info;
    };

    juce::CriticalSection lock;
    std::map<juce::String, CachedInfo> cache;

    JUCE_DECLARE_NON_COPYABLE (AudioFileManager)
};

} // namespace qm::eng
