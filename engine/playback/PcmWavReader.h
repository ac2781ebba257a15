// Engine internal: made by ReaderPool for offline renders.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace qm::eng
{

/** Reads uncompressed WAV files (16, 24 or 32-bit integer, 32-bit float) for offline renders: the
    file is read in large pieces and decoded straight into floats, with no integer step between. It
    gives exactly the floats JUCE's WAV reader gives, silence included where the file ends before its
    header says, and so reports floating-point data: the int buffers readSamples fills hold floats. */
class PcmWavReader final : public juce::AudioFormatReader
{
public:
    /** A reader for the file, or null where it is not a WAV file of those encodings or its header
        does not tell what JUCE's reader of it (given) tells. Mono and stereo files are decoded with
        the widest vectors the processor has, up to maxVectorBits (0: none). */
    static std::unique_ptr<PcmWavReader> create (const juce::File&, const juce::AudioFormatReader& juceReader,
                                                 int maxVectorBits = 256);

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** Whether the file holds integer samples (it gives floats either way). */
    bool decodesIntegers() const noexcept     { return ! fileHoldsFloats; }

    /** Decodes numFrames frames of one channel, stride bytes apart, into floats. */
    using ChannelDecoder = void (*) (const unsigned char* source, int stride, float* dest, int numFrames);
    /** Decodes what it can of the frames of a mono or stereo file with vectors, from the first, and
        returns how many (the second destination is null for mono). */
    using VectorDecoder = int (*) (const unsigned char* source, float* first, float* second, int numFrames);

private:
    PcmWavReader (std::unique_ptr<juce::InputStream>, juce::int64 dataStart, ChannelDecoder, VectorDecoder,
                  int bytesPerFrame, int bytesPerSample, bool fileHoldsFloats);

    void fillBuffer (juce::int64 firstFrame);

    const juce::int64 dataStart;
    const int bytesPerFrame, bytesPerSample, bufferCapacityFrames;
    const bool fileHoldsFloats;
    const ChannelDecoder channelDecoder;
    const VectorDecoder vectorDecoder;
    juce::HeapBlock<unsigned char> buffer;
    juce::int64 bufferStart = 0;    // the frame the buffer's first bytes hold
    int bufferFrames = 0;

    JUCE_DECLARE_NON_COPYABLE (PcmWavReader)
};

} // namespace qm::eng
