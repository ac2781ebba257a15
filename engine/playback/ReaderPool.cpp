#include "engine/playback/ReaderPool.h"

namespace qm::eng
{

namespace
{
    constexpr int bufferedSamples = 48000 * 4;
    constexpr int readBufferBytes = 1 << 16;
}

ReaderPool::ReaderPool (juce::AudioFormatManager& fm, Mode m) : formatManager (fm), mode (m)
{
    if (mode == Mode::buffering)
    {
        readThread = std::make_unique<juce::TimeSliceThread> ("Audio file reader");
        readThread->startThread (juce::Thread::Priority::high);
    }
}

ReaderPool::~ReaderPool()
{
    readers.clear();

    if (readThread != nullptr)
        readThread->stopThread (2000);
}

std::shared_ptr<juce::AudioFormatReader> ReaderPool::getReader (EditItemID clip, const juce::File& file)
{
    auto key = std::make_pair (clip, file.getFullPathName());

    if (auto found = readers.find (key); found != readers.end())
        return found->second;

    std::unique_ptr<juce::AudioFormatReader> reader;

    if (mode == Mode::blocking)
    {
        // Offline renders read block after block: a buffer spares a system call for each of them.
        if (auto stream = file.createInputStream())
            reader.reset (formatManager.createReaderFor (std::make_unique<juce::BufferedInputStream> (stream.release(), readBufferBytes, true)));
    }
    else
    {
        reader.reset (formatManager.createReaderFor (file));
    }

    if (reader == nullptr)
        return {};

    std::shared_ptr<juce::AudioFormatReader> made;

    if (mode == Mode::buffering)
    {
        auto buffering = std::make_shared<juce::BufferingAudioReader> (reader.release(), *readThread, bufferedSamples);
        buffering->setReadTimeout (0);
        made = buffering;
    }
    else
    {
        made = std::move (reader);
    }

    readers[key] = made;
    return made;
}

void ReaderPool::purgeUnused()
{
    for (auto it = readers.begin(); it != readers.end();)
    {
        if (it->second.use_count() == 1)
            it = readers.erase (it);
        else
            ++it;
    }
}

} // namespace qm::eng
