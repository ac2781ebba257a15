/*
 * Drains the FIFO of each joined take, pausing 10 ms between passes, on one thread that the first
 * take starts and the destructor stops.
 */
#include "engine/playback/RecorderThread.h"

namespace qm::eng
{

namespace
{
    constexpr int pollIntervalMs = 10;
}

RecorderThread::RecorderThread() : juce::Thread ("Recorder")
{
}

RecorderThread::~RecorderThread()
{
    stopThread (-1);  // however long the last writes take: a thread killed by force aborts the process
}

void RecorderThread::add (WaveRecorder& recorder)
{
    const juce::ScopedLock sl (lock);
    recorders.addIfNotAlreadyThere (&recorder);

    if (! isThreadRunning())
        startThread();
}

void RecorderThread::remove (WaveRecorder& recorder)
{
    // run() holds this lock for a whole pass over the takes, so removal waits until a drain in
    // progress has ended.
    const juce::ScopedLock sl (lock);
    recorders.removeFirstMatchingValue (&recorder);
}

void RecorderThread::run()
{
    while (! threadShouldExit())
    {
        if (! held.load())
        {
            const juce::ScopedLock sl (lock);

            for (auto* recorder : recorders)
                recorder->drain();
        }

        wait (pollIntervalMs);
    }
}

} // namespace qm::eng
