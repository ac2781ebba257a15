// Engine internal: the engine's cache of waveform peaks; program code draws through SmartThumbnail.
#pragma once

#include "engine/thumbnails/PeakStore.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace qm::eng
{

class AudioFileManager;

/** Engine internal: the peaks of audio files, read on the engine's "Thumbnail" thread and kept in memory
    only (never as files beside the user's takes).

    Entries are keyed by path, size and modification time, so a file rewritten on disk is read again.
    Thumbnails share an entry while they live; unused entries stay until the memory budget is spent,
    so drawing the same file again costs nothing. Message thread only, apart from the loading thread.
*/
class ThumbnailCache
{
public:
    explicit ThumbnailCache (AudioFileManager&);
    ~ThumbnailCache();

    /** The peaks of the file as it is now on disk, filling in the background when not cached; null for
        a file that cannot be read as audio. */
    std::shared_ptr<const PeakStore> getPeaks (const juce::File&);

    /** Bytes of peaks kept for entries that no thumbnail uses; beyond it the oldest go. */
    static constexpr size_t unusedBudgetBytes = 64 * 1024 * 1024;

private:
    class Loader;

    struct Entry
    {
        juce::String path, key;
        std::shared_ptr<Loader> loader;
        juce::uint32 lastUsed = 0;
    };

    AudioFileManager& audioFileManager;
    juce::TimeSliceThread thread { "Thumbnail" };   // before the entries: outlives every loader
    std::vector<Entry> entries;

    static juce::String keyFor (const juce::File&);
    void trimUnused();

    JUCE_DECLARE_NON_COPYABLE (ThumbnailCache)
};

} // namespace qm::eng
