#include "engine/playback/ReaderPool.h"

#include "engine/core/AudioFileManager.h"
#include "engine/playback/LiveClipReader.h"
#include "engine/playback/PcmWavReader.h"

#include <atomic>

namespace qm::eng
{

namespace
{
    constexpr int bufferedSamples = 48000 * 4;
    constexpr int readBufferBytes = 1 << 16;
    // While readers ask, the read thread looks every 10 ms; after two seconds without a request it
    // looks four times a second, until a transport command or a request brings it back.
    constexpr int pollMilliseconds = 10, idlePollMilliseconds = 250;
    constexpr juce::uint32 idleAfterMilliseconds = 2000;

    std::atomic<bool> readWavFilesOurselves { true };
}

/** Fills the rings and prerolls of every live reader of the pool, one block per reader per slice,
    and only while a reader asked for something since the last slice that found nothing to do. The
    readers are visited outside the pool's lock, held by a copy: the pool never drops a reader that
    someone else holds, so none is deleted on this thread. */
class ReaderPool::Filler final : public juce::TimeSliceClient
{
public:
    explicit Filler (ReaderPool& p) : pool (p) {}

    int useTimeSlice() override
    {
        const auto wakes = pool.wakeCounter.load (std::memory_order_acquire);
        const auto now = juce::Time::getMillisecondCounter();

        if (wakes == seenWakes && ! moreToDo)
            return now - lastAsked < idleAfterMilliseconds ? pollMilliseconds : idlePollMilliseconds;

        seenWakes = wakes;
        lastAsked = now;

        {
            const juce::ScopedLock sl (pool.lock);

            for (auto& entry : pool.readers)
                visiting.push_back (entry.second);
        }

        auto didWork = false;

        for (auto& reader : visiting)
        {
            auto& live = static_cast<LiveClipReader&> (*reader);
            didWork = live.fillPreroll() || didWork;
            didWork = live.fillAhead() || didWork;
        }

        visiting.clear();
        moreToDo = didWork;
        return didWork ? 1 : pollMilliseconds;
    }

private:
    ReaderPool& pool;
    std::vector<std::shared_ptr<juce::AudioFormatReader>> visiting;
    juce::uint32 seenWakes = 0, lastAsked = 0;
    bool moreToDo = true;
};

ReaderPool::ReaderPool (juce::AudioFormatManager& fm, Mode m) : formatManager (fm), mode (m)
{
    if (mode == Mode::buffering)
    {
        readThread = std::make_unique<juce::TimeSliceThread> ("Audio file reader");
        filler = std::make_unique<Filler> (*this);
        readThread->addTimeSliceClient (filler.get());
        readThread->startThread (juce::Thread::Priority::high);
    }
}

ReaderPool::~ReaderPool()
{
    if (readThread != nullptr)
        readThread->removeTimeSliceClient (filler.get());

    readers.clear();

    if (readThread != nullptr)
        readThread->stopThread (-1);  // however long it takes: a thread killed by force aborts the process
}

void ReaderPool::expectReads()
{
    if (readThread == nullptr)
        return;

    wakeCounter.fetch_add (1, std::memory_order_release);
    readThread->moveToFrontOfQueue (filler.get());
}

std::shared_ptr<juce::AudioFormatReader> ReaderPool::getReader (EditItemID clip, const juce::File& file)
{
    auto key = std::make_pair (clip, file.getFullPathName());

    if (auto found = readers.find (key); found != readers.end())
        return found->second;

    std::shared_ptr<juce::AudioFormatReader> made;

    if (mode == Mode::blocking)
    {
        // Offline renders read block after block: a buffer spares a system call for each of them.
        made = AudioFileManager::createReaderFor (formatManager, file, readBufferBytes);

        // Uncompressed WAV files are read in larger pieces and decoded straight into floats.
        if (made != nullptr && readWavFilesOurselves && made->getFormatName() == juce::WavAudioFormat().getFormatName())
            if (auto wav = PcmWavReader::create (file, *made))
                made = std::move (wav);
    }
    else if (auto source = AudioFileManager::createReaderFor (formatManager, file))
    {
        auto& formats = formatManager;
        made = std::make_shared<LiveClipReader> (std::move (source),
                                                 [&formats, file] { return AudioFileManager::createReaderFor (formats, file); },
                                                 wakeCounter, bufferedSamples);
    }

    if (made == nullptr)
        return {};

    const juce::ScopedLock sl (lock);
    readers[key] = made;
    return made;
}

void ReaderPool::setWavReadersForTesting (bool shouldUse)
{
    readWavFilesOurselves = shouldUse;
}

bool ReaderPool::holdsForTesting (juce::int64 start, int numSamples)
{
    if (mode == Mode::blocking)
        return true;

    const juce::ScopedLock sl (lock);

    for (auto& entry : readers)
        if (! static_cast<LiveClipReader&> (*entry.second).holdsForTesting (start, numSamples))
            return false;

    return true;
}

void ReaderPool::purgeUnused()
{
    std::vector<std::shared_ptr<juce::AudioFormatReader>> unused;   // released outside the lock

    {
        const juce::ScopedLock sl (lock);

        for (auto it = readers.begin(); it != readers.end();)
        {
            if (it->second.use_count() == 1)
            {
                unused.push_back (std::move (it->second));
                it = readers.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }
}

} // namespace qm::eng
