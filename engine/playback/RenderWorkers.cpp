#include "engine/playback/RenderWorkers.h"

#include <chrono>
#include <system_error>

#if JUCE_INTEL
 #include <immintrin.h>
#endif

namespace qm::eng
{

namespace
{
    // Waking through the kernel takes tens of microseconds, as long as a short round of jobs: a
    // worker spins this long after its last job, then yields, then sleeps (so that a loaded
    // machine's scheduler sees it waiting rather than busy).
    constexpr auto spinTime = std::chrono::microseconds (200);
    constexpr int spinYields = 64;

    void pause() noexcept
    {
       #if JUCE_INTEL
        _mm_pause();
       #else
        std::this_thread::yield();
       #endif
    }
}

RenderWorkers::RenderWorkers (int numWorkers)
{
    threads.reserve ((size_t) juce::jmax (0, numWorkers));

    for (int i = 0; i < numWorkers; ++i)
    {
        // A thread the system refuses leaves its share to the others and the caller.
        try
        {
            threads.emplace_back ([this] { workerLoop(); });
        }
        catch (const std::system_error&)
        {
            break;
        }
    }
}

RenderWorkers::~RenderWorkers()
{
    quitting = true;
    round.fetch_add (1);
    round.notify_all();

    for (auto& t : threads)
        t.join();
}

void RenderWorkers::runErased (int numJobs, void* job, JobFunction function) noexcept
{
    if (numJobs <= 0)
        return;

    // Every job of the last round is done, so no worker reads these now.
    currentJob = job;
    currentFunction = function;
    jobsDone.store (0, std::memory_order_relaxed);
    denormalsOff.store (juce::FloatVectorOperations::areDenormalsDisabled(), std::memory_order_relaxed);

    auto next = round.load (std::memory_order_relaxed) + 1;
    ticket.store (((std::uint64_t) next << 32) | (std::uint32_t) numJobs, std::memory_order_release);
    round.store (next);

    if (sleepers.load() > 0)
        round.notify_all();

    runJobsOf (next);

    // The last jobs are running on workers: they end soon, unless a worker lost its core.
    for (int i = 0; jobsDone.load (std::memory_order_acquire) < numJobs; ++i)
    {
        if (i < 4096)
            pause();
        else
            std::this_thread::yield();
    }
}

void RenderWorkers::runJobsOf (std::uint32_t jobRound) noexcept
{
    auto t = ticket.load (std::memory_order_acquire);

    for (;;)
    {
        const auto left = (std::uint32_t) t;

        if ((std::uint32_t) (t >> 32) != jobRound || left == 0)
            return;

        if (ticket.compare_exchange_weak (t, t - 1, std::memory_order_acq_rel, std::memory_order_acquire))
        {
            currentFunction (currentJob, (int) left - 1);
            jobsDone.fetch_add (1, std::memory_order_release);
            t = ticket.load (std::memory_order_acquire);
        }
    }
}

void RenderWorkers::workerLoop() noexcept
{
    std::uint32_t seen = 0;

    for (;;)
    {
        const auto spinUntil = std::chrono::steady_clock::now() + spinTime;
        int yields = 0;

        for (int i = 0; round.load (std::memory_order_acquire) == seen; ++i)
        {
            if ((i & 63) != 63 || std::chrono::steady_clock::now() < spinUntil)
            {
                pause();
            }
            else if (yields < spinYields)
            {
                ++yields;
                std::this_thread::yield();
            }
            else
            {
                // Counted before the last look, so a new round either is seen here or wakes us.
                sleepers.fetch_add (1);

                if (round.load() == seen)
                    round.wait (seen);

                sleepers.fetch_sub (1);
            }
        }

        if (quitting.load())
            return;

        seen = round.load (std::memory_order_acquire);

        // Denormals flushed or not, as on the calling thread, so a job gives the same samples anywhere.
        if (auto off = denormalsOff.load (std::memory_order_relaxed); off != juce::FloatVectorOperations::areDenormalsDisabled())
            juce::FloatVectorOperations::disableDenormalisedNumberSupport (off);

        runJobsOf (seen);
    }
}

} // namespace qm::eng
