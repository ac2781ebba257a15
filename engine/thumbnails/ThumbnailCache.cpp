/*
 * Caches the peaks of audio files, one loader per path, each filling its store in slices on one
 * shared background thread. getPeaks finds or creates the entry and hands out a pointer that
 * shares ownership of the loader, so the use count tells which entries may be trimmed. Loaders
 * join the thread when made and leave it when destroyed, so it has to outlive them. A timer that
 * runs only while there are watchers has them ask again, which is how a rewritten file is noticed.
 */
#include "engine/thumbnails/ThumbnailCache.h"
#include "engine/core/AudioFileManager.h"

#include <filesystem>

namespace qm::eng
{

/** Reads one file into its store on the loading thread; removing it waits for a slice in progress. */
class ThumbnailCache::Loader : private juce::TimeSliceClient
{
public:
    Loader (juce::TimeSliceThread& t, juce::AudioFormatManager& formats, const juce::File& f, const AudioFileInfo& info)
        : store (info.numChannels, info.sampleRate), thread (t), formatManager (formats), file (f)
    {
        // Comes last, since the thread may call useTimeSlice at once and needs every member ready.
        thread.addTimeSliceClient (this);
        thread.startThread (juce::Thread::Priority::low);
    }

    ~Loader() override
    {
        cancelled = true;
        thread.removeTimeSliceClient (this);
    }

    PeakStore store;

    size_t getMemoryBytes() const noexcept
    {
        // A minimum and a maximum per channel and peak, plus one for a partial peak: 2,560,000
        // stereo samples at 256 per peak give 10,001 * 2 * 2 * 4 = 160,016 bytes. It grows while
        // the file loads.
        return (size_t) (store.getNumSamples() / store.getSamplesPerPeak() + 1) * (size_t) store.getNumChannels() * 2 * sizeof (float);
    }

private:
    static constexpr int samplesPerRead = 32768;
    static constexpr juce::uint32 millisecondsPerSlice = 100;

    juce::TimeSliceThread& thread;
    juce::AudioFormatManager& formatManager;
    const juce::File file;
    std::atomic<bool> cancelled { false };

    // Loading thread only.
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> buffer;
    juce::int64 position = 0;

    int useTimeSlice() override
    {
        if (reader == nullptr)
        {
            reader = AudioFileManager::createReaderFor (formatManager, file);

            if (reader == nullptr)
                return done();

            buffer.setSize (store.getNumChannels(), samplesPerRead);
        }

        auto sliceEnd = juce::Time::getMillisecondCounter() + millisecondsPerSlice;

        while (position < reader->lengthInSamples)
        {
            // Removal waits for this slice, so a thumbnail deleted mid-load only waits for one read.
            if (cancelled)
                return -1;

            // The last read is shorter: 100,000 samples take three reads of 32,768 and one of
            // 1,696.
            auto num = (int) juce::jmin ((juce::int64) samplesPerRead, reader->lengthInSamples - position);

            if (! reader->read (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), position, num))
                return done();

            store.addSamples (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), num);
            position += num;

            // Zero asks for another call as soon as possible but lets other loaders take their
            // turn, so several files fill side by side.
            if (juce::Time::getMillisecondCounter() > sliceEnd)
                return 0;
        }

        return done();
    }

    // Also ends a load that failed, leaving what was read so far, so thumbnails stop waiting.
    // Closing the reader keeps the file from staying open as long as the entry lives; -1 takes the
    // loader off the thread.
    int done()
    {
        store.finish();
        reader.reset();
        return -1;
    }
};

namespace
{
    constexpr int changeCheckMs = 1000;
}

ThumbnailCache::ThumbnailCache (AudioFileManager& m) : audioFileManager (m) {}

juce::String ThumbnailCache::keyFor (const juce::File& file)
{
    // Whole-second modification times would miss a take rewritten within the second it was written.
    std::error_code error;
    auto path = std::filesystem::path (file.getFullPathName().toStdString());
    auto modified = std::filesystem::last_write_time (path, error).time_since_epoch().count();

    // If the time cannot be read, last_write_time gives the clock's minimum, so the key stays the
    // same between calls.
    return file.getFullPathName() + "|" + juce::String (file.getSize()) + "|" + juce::String ((juce::int64) modified);
}

ThumbnailCache::~ThumbnailCache()
{
    stopTimer();
    entries.clear();
    thread.stopThread (-1);  // however long it takes: a thread killed by force aborts the process
}

std::shared_ptr<const PeakStore> ThumbnailCache::getPeaks (const juce::File& file)
{
    auto path = file.getFullPathName();
    auto key = keyFor (file);
    auto now = juce::Time::getMillisecondCounter();

    auto found = std::find_if (entries.begin(), entries.end(), [&] (const Entry& e) { return e.path == path; });

    if (found != entries.end() && found->key != key)
    {
        // The file changed on disk: thumbnails still drawing the old peaks keep them until they go.
        entries.erase (found);
        // Has to precede getInfo, whose channel count and sample rate shape the new store.
        audioFileManager.checkFileForChanges (file);
        found = entries.end();
    }

    if (found == entries.end())
    {
        auto info = audioFileManager.getInfo (file);

        if (! info.valid || info.numChannels <= 0)
            return {};

        entries.push_back ({ path, key, std::make_shared<Loader> (thread, audioFileManager.formatManager, file, info), now });
        trimUnused();
        // Adding and trimming both invalidate iterators, so the entry is looked up again.
        found = std::find_if (entries.begin(), entries.end(), [&] (const Entry& e) { return e.path == path; });
    }

    found->lastUsed = now;
    // Points at the store but owns the loader, so the peaks outlive their entry for as long as
    // someone holds them.
    return { found->loader, &found->loader->store };
}

void ThumbnailCache::addWatcher (Watcher& w)
{
    watchers.add (&w);

    // Restarting a running timer would put off its next tick for the watchers already waiting.
    if (! isTimerRunning())
        startTimer (changeCheckMs);
}

void ThumbnailCache::removeWatcher (Watcher& w)
{
    watchers.remove (&w);

    if (watchers.isEmpty())
        stopTimer();
}

void ThumbnailCache::timerCallback()
{
    // A watcher whose file changed fetches its peaks again and leaves the list while it is called.
    watchers.call ([] (Watcher& w) { w.checkForChange(); });
}

void ThumbnailCache::trimUnused()
{
    for (;;)
    {
        size_t unusedBytes = 0;
        auto oldest = entries.end();

        for (auto it = entries.begin(); it != entries.end(); ++it)
        {
            // A count of 1 is the cache's own reference; anything above means the peaks are held
            // elsewhere.
            if (it->loader.use_count() > 1)
                continue;

            unusedBytes += it->loader->getMemoryBytes();

            if (oldest == entries.end() || it->lastUsed < oldest->lastUsed)
                oldest = it;
        }

        if (unusedBytes <= unusedBudgetBytes || oldest == entries.end())
            return;

        // Erasing invalidates the iterators, so the sum starts afresh: three unused entries of 30
        // MiB exceed the 64 MiB budget, the least recently used goes, and 60 MiB stay.
        entries.erase (oldest);
    }
}

} // namespace qm::eng
