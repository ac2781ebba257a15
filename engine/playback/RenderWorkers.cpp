#include "engine/playback/RenderWorkers.h"

#include <chrono>
#include <system_error>

#if JUCE_INTEL
 #include <immintrin.h>
#endif

#if JUCE_LINUX
 #include <linux/futex.h>
 #include <sys/syscall.h>
 #include <unistd.h>
 #include <climits>
#endif

namespace qm::eng
{

namespace
{
    // Waking through the kernel costs a few microseconds; spinning longer than that only burns a
    // core that the render's serial part (the buses, the master, the file) leaves idle anyway.
    constexpr auto spinTime = std::chrono::microseconds (5);

    void pause() noexcept
    {
       #if JUCE_INTEL
        _mm_pause();
       #else
        std::this_thread::yield();
       #endif
    }

    /** Spins while stillWaiting() holds, for spinTime at most; returns whether it still holds. */
    template <typename Condition>
    bool spinWhile (Condition stillWaiting) noexcept
    {
        const auto until = std::chrono::steady_clock::now() + spinTime;

        for (int i = 1; stillWaiting(); ++i)
        {
            if ((i & 15) == 0 && std::chrono::steady_clock::now() >= until)
                return true;

            pause();
        }

        return false;
    }

    // The threads spin before they sleep, so a sleep goes straight to the kernel. std::atomic's
    // wait spins and calls sched_yield again first, which on a busy machine hands the core to
    // another process at every round, and its notify looks at a waiter count that every wait in
    // the process shares.
    template <typename Value>
    void sleepWhileEquals (std::atomic<Value>& value, Value old) noexcept
    {
       #if JUCE_LINUX
        static_assert (sizeof (std::atomic<Value>) == sizeof (int) && std::atomic<Value>::is_always_lock_free);
        syscall (SYS_futex, reinterpret_cast<int*> (&value), FUTEX_WAIT_PRIVATE, (int) old, nullptr, nullptr, 0);
       #else
        value.wait (old);
       #endif
    }

    template <typename Value>
    void wake (std::atomic<Value>& value, bool all) noexcept
    {
       #if JUCE_LINUX
        syscall (SYS_futex, reinterpret_cast<int*> (&value), FUTEX_WAKE_PRIVATE, all ? INT_MAX : 1, nullptr, nullptr, 0);
       #else
        if (all)
            value.notify_all();
        else
            value.notify_one();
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
    wake (round, true);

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
    jobsInRound = numJobs;
    jobsDone.store (0, std::memory_order_relaxed);
    denormalsOff.store (juce::FloatVectorOperations::areDenormalsDisabled(), std::memory_order_relaxed);

    auto next = round.load (std::memory_order_relaxed) + 1;
    ticket.store (((std::uint64_t) next << 32) | (std::uint32_t) numJobs, std::memory_order_release);
    round.store (next);

    if (sleepers.load() > 0)
        wake (round, true);

    runJobsOf (next);

    // The last jobs are running on workers; the one that ends the round wakes this thread.
    auto unfinished = [this, numJobs] { return jobsDone.load (std::memory_order_acquire) < numJobs; };

    if (spinWhile (unfinished))
    {
        // Said before the last look, so the last job either is seen here or wakes this thread.
        callerAsleep.store (true);

        for (auto done = jobsDone.load(); done < numJobs; done = jobsDone.load())
            sleepWhileEquals (jobsDone, done);

        callerAsleep.store (false, std::memory_order_relaxed);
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
            const auto roundSize = jobsInRound;     // read before the caller may start the next round
            currentFunction (currentJob, (int) left - 1);

            if (jobsDone.fetch_add (1) + 1 == roundSize && callerAsleep.load())
                wake (jobsDone, false);

            t = ticket.load (std::memory_order_acquire);
        }
    }
}

void RenderWorkers::workerLoop() noexcept
{
    std::uint32_t seen = 0;

    for (;;)
    {
        if (spinWhile ([this, seen] { return round.load (std::memory_order_acquire) == seen; }))
        {
            // Counted before the last look, so a new round either is seen here or wakes us.
            sleepers.fetch_add (1);

            while (round.load() == seen)
                sleepWhileEquals (round, seen);

            sleepers.fetch_sub (1);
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
