// Engine internal: a part of the playback graph.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qm::eng
{

/** Engine internal: threads that share a block's independent jobs with the calling thread during an
    offline render. They start in the constructor and are joined in the destructor, so they live for
    one render. Between calls they spin a few microseconds, then sleep in the kernel until the next call;
    the caller likewise sleeps while the last jobs run on workers. A call allocates nothing; it is not for a live
    audio thread, which must not sleep. */
class RenderWorkers
{
public:
    explicit RenderWorkers (int numWorkers);
    ~RenderWorkers();

    /** The threads that started (fewer than asked for where the system refuses some). */
    int getNumWorkers() const noexcept          { return (int) threads.size(); }

    /** Calls job (i) once for every i in [0, numJobs) (taken from the last down), spread over the
        workers and the calling thread, and returns when every call has returned. Everything a job wrote is then visible to
        the caller, and everything the caller wrote before is visible to the jobs. */
    template <typename Job>
    void run (int numJobs, Job& job) noexcept
    {
        runErased (numJobs, &job, [] (void* j, int i) noexcept { (*static_cast<Job*> (j)) (i); });
    }

private:
    using JobFunction = void (*) (void*, int) noexcept;

    void runErased (int numJobs, void* job, JobFunction) noexcept;
    void workerLoop() noexcept;
    /** Takes and runs jobs of the given round until none of it is left. */
    void runJobsOf (std::uint32_t round) noexcept;

    // The ticket holds the round in its high half and the number of its jobs not yet taken in its
    // low half; taking a job counts it down, and the job's index is what is left after it. The
    // count is read with its round in one load, so a worker late for one round can neither take a
    // job of the next nor judge one round by another's count.
    std::atomic<std::uint64_t> ticket { 0 };
    std::atomic<std::uint32_t> round { 0 };     // what sleeping workers wait on
    std::atomic<int> jobsDone { 0 }, sleepers { 0 };
    std::atomic<bool> quitting { false }, callerAsleep { false };
    std::atomic<bool> denormalsOff { false };    // as on the calling thread, where the jobs run
    int jobsInRound = 0;
    void* currentJob = nullptr;
    JobFunction currentFunction = nullptr;
    std::vector<std::thread> threads;

    JUCE_DECLARE_NON_COPYABLE (RenderWorkers)
};

} // namespace qm::eng
