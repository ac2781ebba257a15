// Engine internal: clip source readers for the playback graph.
#pragma once

#include "engine/core/EditItemID.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <map>
#include <memory>

namespace qm::eng
{

/** Readers of clip sources, kept by clip and file so that a rebuilt graph finds the reader (and its
    buffered audio) of the graph before. Offline pools give plain readers that block until the audio
    is read (PcmWavReaders for uncompressed WAV files); live pools give buffering readers filled on a
    background thread that return silence rather than wait, and read ahead where a loop will jump to
    (LiveClipReader); that thread sleeps while no reader needs it, and looks for requests less often
    once none came for a while. Message thread only; the readers
    themselves are used by the graph. */
class ReaderPool
{
public:
    enum class Mode
    {
        blocking,
        buffering
    };

    ReaderPool (juce::AudioFormatManager&, Mode);
    ~ReaderPool();

    Mode getMode() const noexcept       { return mode; }

    /** The reader for a clip's file, or null when the file cannot be read (see
        AudioFileManager::createReaderFor). Live pools give LiveClipReaders. */
    std::shared_ptr<juce::AudioFormatReader> getReader (EditItemID clip, const juce::File&);

    /** For tests that drive the device themselves, between blocks: whether every reader gives the
        span (see LiveClipReader::holdsForTesting); always true for blocking pools. */
    bool holdsForTesting (juce::int64 start, int numSamples);

    /** Whether offline pools made from now on read WAV files with PcmWavReader (on unless a test
        turns it off to compare with JUCE's reader). */
    static void setWavReadersForTesting (bool);

    /** Message thread: the play-head is about to start or jump, so the read thread looks for
        requests often again (live pools; nothing for blocking ones). */
    void expectReads();

    /** Forgets readers no graph holds any more. */
    void purgeUnused();

private:
    class Filler;

    juce::AudioFormatManager& formatManager;
    const Mode mode;
    std::unique_ptr<juce::TimeSliceThread> readThread;
    std::unique_ptr<Filler> filler;
    std::atomic<juce::uint32> wakeCounter { 0 };     // counted up by the live readers when they need the read thread
    juce::CriticalSection lock;     // the map, between the message thread and the read thread
    std::map<std::pair<EditItemID, juce::String>, std::shared_ptr<juce::AudioFormatReader>> readers;

    JUCE_DECLARE_NON_COPYABLE (ReaderPool)
};

} // namespace qm::eng
