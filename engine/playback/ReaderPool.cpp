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
    constexpr int prerollPollMilliseconds = 10;

    std::atomic<bool> readWavFilesOurselves { true };
}

/** Reads the prerolls the audio thread asks for, for every live reader of the pool. */
class ReaderPool::PrerollFiller final : public juce::TimeSliceClient
{
public:
    explicit PrerollFiller (ReaderPool& p) : pool (p) {}

    int useTimeSlice() override
    {
        const juce::ScopedLock sl (pool.lock);

        for (auto& entry : pool.readers)
            static_cast<LiveClipReader&> (*entry.second).fillPreroll();

        return prerollPollMilliseconds;
    }

private:
    ReaderPool& pool;
};

ReaderPool::ReaderPool (juce::AudioFormatManager& fm, Mode m) : formatManager (fm), mode (m)
{
    if (mode == Mode::buffering)
    {
        readThread = std::make_unique<juce::TimeSliceThread> ("Audio file reader");
        prerollFiller = std::make_unique<PrerollFiller> (*this);
        readThread->addTimeSliceClient (prerollFiller.get());
        readThread->startThread (juce::Thread::Priority::high);
    }
}

ReaderPool::~ReaderPool()
{
    if (readThread != nullptr)
        readThread->removeTimeSliceClient (prerollFiller.get());

    readers.clear();

    if (readThread != nullptr)
        readThread->stopThread (-1);  // however long it takes: a thread killed by force aborts the process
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
                                                 *readThread, bufferedSamples);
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
