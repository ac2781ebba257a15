/*
 * Works through queued jobs one at a time on a single thread and posts each result to the message
 * thread. The first job starts the thread; when the queue is empty it sleeps on an event until
 * another job or the destructor wakes it.
 */
#include "audio/BackgroundClipCheck.h"

#include "audio/ClipCheck.h"
#include "audio/ThreadPriority.h"

#include <optional>

namespace qm
{
BackgroundClipCheck::BackgroundClipCheck() : juce::Thread ("Clip check")
{
}

BackgroundClipCheck::~BackgroundClipCheck()
{
    // Released first, so an answer already posted finds its owner gone and skips its callback.
    alive.reset();
    signalThreadShouldExit();
    // A thread asleep on an empty queue would otherwise never see the exit request, and the wait
    // below has no time limit.
    more.signal();
    stopThread (-1);
}

void BackgroundClipCheck::check (juce::Array<juce::File> files, std::function<void (int)> done)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        jobs.push_back ({ std::move (files), std::move (done), alive });
    }

    if (! isThreadRunning())
        startThread();

    more.signal();
}

void BackgroundClipCheck::run()
{
    lowerThreadPriority();

    while (! threadShouldExit())
    {
        std::optional<Job> job;

        {
            const std::lock_guard<std::mutex> guard (lock);

            if (! jobs.empty())
            {
                job = std::move (jobs.front());
                jobs.pop_front();
            }
        }

        if (! job.has_value())
        {
            more.wait (-1);
            continue;
        }

        int worst = 0;

        for (const auto& file : job->files)
            if (! threadShouldExit())
                worst = std::max (worst, countClippedRuns (file, [this] { return threadShouldExit(); }));

        juce::MessageManager::callAsync ([owner = std::move (job->owner), done = std::move (job->done), worst]
        {
            if (owner.lock() != nullptr)
                done (worst);
        });
    }
}
} // namespace qm
