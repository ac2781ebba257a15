// Engine internal: recording, driven by TransportControl.
#pragma once

#include "engine/core/EditItemID.h"
#include "engine/core/FileError.h"
#include "engine/thumbnails/PeakStore.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace qm::eng
{

class WaveInputDevice;

/** One take: a wave input recorded onto a track into a 24-bit mono WAV file.

    Message thread: made at record (opening the file), finished at stop. Audio thread: capture pushes
    the samples the play-head passes inside the take's window into a single-producer, single-consumer
    FIFO (2 s or more); when the FIFO is full the block is dropped and counted, and the writer later puts
    as many zero samples in its place, so the rest of the take keeps its time. Recorder thread: drain
    writes the FIFO to the file (and the take's peaks) and brings the header up to date at least every 100 ms of audio, so a
    killed process leaves a valid file. A write the file refuses (a full disk) ends the writing: the
    take keeps what reached the file, and the system's cause waits for the message thread. */
class WaveRecorder
{
public:
    struct Setup
    {
        juce::File file;
        WaveInputDevice* input = nullptr;
        EditItemID track;
        double sampleRate = 48000.0;
        /** Play-head samples whose input the take keeps: [windowStart, windowEnd). */
        juce::int64 windowStart = 0, windowEnd = std::numeric_limits<juce::int64>::max();
        /** The timeline time of the file's first sample. */
        double punchInTime = 0.0;
        /** Seconds between when a sample is captured and the timeline time it belongs to. */
        double shift = 0.0;
        /** Loop recording: the play-head wraps over these samples and the take is cut into passes. */
        juce::int64 loopStart = 0, loopEnd = 0;

        /** Fed with every sample written (optional). */
        std::shared_ptr<PeakStore> peaks;

        bool isLoopRecording() const noexcept   { return loopEnd > loopStart; }
    };

    /** Creates the file's folder and opens the writer; check isOpen, and getWriteError for why not. */
    explicit WaveRecorder (const Setup&);
    ~WaveRecorder();

    bool isOpen() const noexcept                    { return writer != nullptr; }
    const Setup& getSetup() const noexcept          { return setup; }
    const juce::File& getFile() const noexcept      { return setup.file; }

    /** Audio thread: keeps the part of a block of input that lies inside the window. */
    void capture (juce::int64 playheadSample, const float* input, int numSamples) noexcept;

    /** Recorder thread (or the message thread once the audio thread has let go): writes what waits. */
    void drain();
    /** Message thread, after the audio thread has let go: writes the rest and closes the file. */
    void finish();

    /** Samples in the take so far, dropped ones included (they become silence). */
    juce::int64 getNumSamplesRecorded() const noexcept  { return captured.load() ; }
    /** Samples lost because the writer fell behind. */
    juce::int64 getDroppedSamples() const noexcept      { return dropped.load(); }
    /** Samples that reached the file; once a write fails (a full disk) it grows no more. */
    juce::int64 getNumSamplesWritten() const noexcept   { return written.load(); }
    /** Whether the file refused a write: the take ends with what was written before. */
    bool hasWriteFailed() const noexcept                { return writeFailed.load(); }
    /** Why the file refused a write (or could not be made), as the system said; none otherwise. */
    FileError getWriteError() const                     { return FileError::fromErrno (failure.load()); }

private:
    class TakeStream;

    struct Gap
    {
        juce::int64 at = 0;        // position in the stream of kept samples
        juce::int64 length = 0;
    };

    void open();
    void writeZeros (juce::int64 count);
    void writeSamples (const float* data, int count);

    const Setup setup;
    std::unique_ptr<juce::AudioFormatWriter> writer;

    juce::AbstractFifo fifo;
    std::vector<float> fifoData;
    static constexpr int maxGaps = 64;
    juce::AbstractFifo gapFifo { maxGaps };
    std::array<Gap, maxGaps> gaps {};

    // Audio thread.
    juce::int64 pushed = 0, pendingGap = 0;

    // Writer side.
    juce::int64 consumed = 0, sinceFlush = 0;
    juce::AudioBuffer<float> zeros;

    TakeStream* fileStream = nullptr;   // owned by the writer
    juce::int64 dataStart = 0;
    static constexpr int bytesPerSample = 3;

    std::atomic<juce::int64> captured { 0 }, dropped { 0 }, written { 0 };
    std::atomic<bool> writeFailed { false };
    std::atomic<int> failure { 0 };     // the errno of the first call on the file that failed

    JUCE_DECLARE_NON_COPYABLE (WaveRecorder)
};

} // namespace qm::eng
