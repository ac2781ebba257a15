// Engine internal: the engine's cache of waveform peaks; program code draws through SmartThumbnail.
#pragma once

#include "engine/thumbnails/PeakStore.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

namespace qm::eng
{

class AudioFileManager;

/** Engine internal: the peaks of audio files, read on the engine's "Thumbnail" thread and kept in memory
    only (never as files beside the user's takes).

    Entries are keyed by path, size and modification time, so a file rewritten on disk is read again.
    Thumbnails share an entry while they live; unused entries stay until the memory budget is spent,
    so drawing the same file again costs nothing. Message thread only, apart from the loading thread.
*/
class ThumbnailCache : private juce::Timer
{
public:
    explicit ThumbnailCache (AudioFileManager&);
    ~ThumbnailCache() override;

    /** The peaks of the file as it is now on disk, filling in the background when not cached; null for
        a file that cannot be read as audio. */
    std::shared_ptr<const PeakStore> getPeaks (const juce::File&);

    /** Something showing finished peaks that looks again, once a second, whether its file changed. One
        timer serves every watcher, so a song's hundred waveforms wake the message thread once a second. */
    struct Watcher
    {
        virtual ~Watcher() = default;
        virtual void checkForChange() = 0;
    };

    void addWatcher (Watcher&);
    void removeWatcher (Watcher&);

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
    juce::ListenerList<Watcher> watchers;

    static juce::String keyFor (const juce::File&);
    void trimUnused();
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (ThumbnailCache)
};

} // namespace qm::eng
