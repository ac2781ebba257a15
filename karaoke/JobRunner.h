#pragma once

#include "karaoke/KaraokeJob.h"

#include <memory>
#include <vector>

namespace qm
{
/** Runs the karaoke view's jobs: each work on a worker thread of its own, each completion on the
    message thread when the owner delivers. Threads start only through the starter it is given (the
    application's worker helper), which also asks a job to stop at a quit. A job still running when
    the runner goes is cancelled and never completed; its thread frees it when it ends.

    Message thread only, apart from the work itself. */
class JobRunner
{
public:
    /** Starts work on a named thread; stop, when set, asks it to end early. False when no thread started. */
    using Starter = std::function<bool (const juce::String& name, std::function<void()> work, std::function<void()> stop)>;
    using Work = std::function<void (KaraokeJob&)>;

    explicit JobRunner (Starter);
    /** Cancels every job; none of them is completed any more. */
    ~JobRunner();

    /** Keeps the job until it is delivered and runs the work on a thread of its own at lowered
        priority; what the work throws becomes the job's error. When no thread can start, the job is
        done at once with "Something went wrong." and is delivered as usual. */
    void run (std::shared_ptr<KaraokeJob>, Work work, Work completion);

    /** Completes the jobs that are done, in the order they were started, each once. */
    void deliver();

    /** Asks every job to stop; they are still delivered when they end. */
    void cancelAll();

    /** The jobs not delivered yet, oldest first. */
    const std::vector<std::shared_ptr<KaraokeJob>>& pending() const noexcept     { return jobs; }

private:
    Starter starter;
    std::vector<std::shared_ptr<KaraokeJob>> jobs;

    JUCE_DECLARE_NON_COPYABLE (JobRunner)
};
} // namespace qm
