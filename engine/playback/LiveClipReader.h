// Engine internal: made by ReaderPool for live playback.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>

namespace qm::eng
{

/** A clip source for live playback: a juce::BufferingAudioReader that returns silence rather than
    wait, plus a preroll, a span read ahead at a position the play-head will jump to (a loop start).
    The buffering reader keeps only what lies ahead of its last read, so after a jump back it has
    nothing until its thread catches up; the preroll covers exactly that time.

    Threads: prefetch and readSamples on the audio thread (never blocking, never allocating);
    fillPreroll on the pool's read thread; construction and destruction on the message thread. */
class LiveClipReader final : public juce::AudioFormatReader
{
public:
    using SourceOpener = std::function<std::unique_ptr<juce::AudioFormatReader>()>;

    /** The source is read by the buffering reader; the opener gives a second reader of the same
        file, opened (on the read thread) only when a preroll is first asked for. */
    LiveClipReader (std::unique_ptr<juce::AudioFormatReader> source, SourceOpener, juce::TimeSliceThread&,
                    int samplesToBuffer);
    ~LiveClipReader() override;

    /** Audio thread: asks for the preroll to hold the source from this sample on. */
    void prefetch (juce::int64 sourceSample) noexcept;

    /** Read thread: reads a requested preroll; false when nothing was asked for. */
    bool fillPreroll();

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** For tests that drive the device themselves, between blocks: whether the span (clipped to the
        source) reads now without silence. The buffer then reads ahead from its start. */
    bool holdsForTesting (juce::int64 start, int numSamples);

    /** How far a preroll reaches, in seconds of the source. */
    static constexpr double prerollSeconds = 2.0;

private:
    juce::BufferingAudioReader buffered;
    SourceOpener openSource;
    std::unique_ptr<juce::AudioFormatReader> prerollSource;   // read thread
    juce::AudioBuffer<float> preroll;                          // written by the read thread only while not ready

    // A request is a generation with its position; the preroll is usable while ready equals the
    // latest generation, and the read thread writes only for a newer one.
    std::atomic<juce::int64> requestedStart { -1 };
    std::atomic<juce::uint32> requested { 0 }, ready { 0 };
    juce::int64 readyStart = -1;
    int readyLength = 0;

    JUCE_DECLARE_NON_COPYABLE (LiveClipReader)
};

} // namespace qm::eng
