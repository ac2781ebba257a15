// Engine internal: made by ReaderPool for live playback.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

namespace qm::eng
{

/** A clip source for live playback: keeps the audio ahead of its last read in a ring of blocks that
    the pool's read thread fills, returns silence rather than wait, and holds a preroll, a span read
    ahead at a position the play-head will jump to (a loop start). The ring holds only what lies
    ahead of the last read, so after a jump back it has nothing until the read thread catches up; the
    preroll covers exactly that time.

    The read thread only works when asked: a read that moves into another block, a preroll request
    or a new reader counts up the pool's wake counter, and once the ring is full nothing is read until
    that happens again. The ring takes no lock: the read thread marks a block before rewriting it and
    leaves it alone while the audio thread copies from it; the audio thread claims a block before
    copying and leaves it (giving silence) when it finds it marked.

    Threads: prefetch and readSamples on the audio thread (never blocking, never allocating);
    fillAhead and fillPreroll on the pool's read thread; construction and destruction on the message
    thread. */
class LiveClipReader final : public juce::AudioFormatReader
{
public:
    using SourceOpener = std::function<std::unique_ptr<juce::AudioFormatReader>()>;

    /** The source fills the ring; the opener gives a second reader of the same file, opened (on the
        read thread) only when a preroll is first asked for. The wake counter is the pool's and
        outlives the reader. */
    LiveClipReader (std::unique_ptr<juce::AudioFormatReader> source, SourceOpener,
                    std::atomic<juce::uint32>& wakeCounter, int samplesToBuffer);
    ~LiveClipReader() override;

    /** Audio thread: asks for the preroll to hold the source from this sample on. */
    void prefetch (juce::int64 sourceSample) noexcept;

    /** Read thread: reads the first block missing ahead of the last read; false when none is. */
    bool fillAhead();

    /** Read thread: reads a requested preroll; false when nothing was asked for. */
    bool fillPreroll();

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** For tests that drive the device themselves, between blocks: whether the span (clipped to the
        source) reads now without silence. The ring then reads ahead from its start. */
    bool holdsForTesting (juce::int64 start, int numSamples);

    /** How far a preroll reaches, in seconds of the source. */
    static constexpr double prerollSeconds = 2.0;

    /** The most samples one block of the ring holds. */
    static constexpr int samplesPerBlock = 32768;

private:
    struct Block
    {
        std::atomic<juce::uint32> version { 0 };    // odd while the read thread writes the block
        std::atomic<juce::int64> start { -1 };      // -1 until first written
        std::atomic<int> length { 0 };
        std::atomic<bool> complete { false };       // the source gave every sample
        std::atomic<bool> reading { false };        // the audio thread copies from the block
    };

    std::unique_ptr<juce::AudioFormatReader> source;    // read thread
    std::atomic<juce::uint32>& wake;
    const int blockLength, numBlocks;
    std::unique_ptr<Block[]> blocks;
    juce::AudioBuffer<float> ring;                      // block i at sample i x blockLength; sized once by the read thread
    std::atomic<bool> ringReady { false };
    std::atomic<juce::int64> nextReadPosition { 0 };

    SourceOpener openSource;
    std::unique_ptr<juce::AudioFormatReader> prerollSource;   // read thread
    juce::AudioBuffer<float> preroll;                          // written by the read thread only while not ready

    // A request is a generation with its position; the preroll is usable while ready equals the
    // latest generation, and the read thread writes only for a newer one.
    std::atomic<juce::int64> requestedStart { -1 };
    std::atomic<juce::uint32> requested { 0 }, ready { 0 };
    juce::int64 readyStart = -1;
    int readyLength = 0;

    void moveTo (juce::int64 sourceSample) noexcept;
    bool readRing (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                   juce::int64 startSampleInFile, int numSamples) noexcept;
    const Block* blockAt (juce::int64 sourceSample) const noexcept;
    /** False when the block was being read: nothing written. */
    bool writeBlock (int index, juce::int64 sourceSample);

    JUCE_DECLARE_NON_COPYABLE (LiveClipReader)
};

} // namespace qm::eng
