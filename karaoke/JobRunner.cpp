#include "karaoke/JobRunner.h"

#include "audio/ThreadPriority.h"

namespace qm
{
namespace
{
const char* const somethingWentWrong = "Something went wrong.";
}

JobRunner::JobRunner (Starter s) : starter (std::move (s)) {}

JobRunner::~JobRunner()
{
    // The completions go here, on the message thread, not with the job on its thread.
    for (const auto& j : jobs)
    {
        j->cancel.store (true);
        j->onDone = nullptr;
    }
}

void JobRunner::run (std::shared_ptr<KaraokeJob> job, Work work, Work completion)
{
    jassert (job != nullptr);
    job->onDone = std::move (completion);
    jobs.push_back (job);

    // The worker helper keeps this function until it forgets the finished thread, so the body lets go
    // of the job and the work itself: a job outlives neither its delivery nor its thread.
    auto body = [held = job, w = std::move (work)]() mutable
    {
        auto ownJob = std::exchange (held, nullptr);
        auto ownWork = std::exchange (w, nullptr);
        lowerThreadPriority();

        try
        {
            if (ownWork)
                ownWork (*ownJob);
        }
        catch (const std::exception& e)
        {
            ownJob->error = juce::String::fromUTF8 (e.what());
        }
        catch (...)
        {
            ownJob->error = somethingWentWrong;
        }

        ownWork = nullptr;
        ownJob->done.store (true);
    };

    auto stop = [weak = std::weak_ptr<KaraokeJob> (job)]
    {
        if (auto j = weak.lock())
            j->cancel.store (true);
    };

    if (! starter || ! starter ("Karaoke job", std::move (body), std::move (stop)))
    {
        job->error = somethingWentWrong;
        job->done.store (true);
    }
}

void JobRunner::deliver()
{
    std::vector<std::shared_ptr<KaraokeJob>> finished;

    for (const auto& j : jobs)
        if (j->done.load())
            finished.push_back (j);

    for (const auto& j : finished)
    {
        std::erase (jobs, j);

        // A completion may start the next job or deliver nothing more; the collected pointer keeps
        // this one alive until it has returned.
        if (j->onDone)
            j->onDone (*j);
    }
}

void JobRunner::cancelAll()
{
    for (const auto& j : jobs)
        j->cancel.store (true);
}
} // namespace qm
