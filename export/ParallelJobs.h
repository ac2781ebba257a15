#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace qm::parallelJobs
{

/** Runs job (0) to job (count - 1) on short-lived threads, up to one per core with the caller's
    among them. Every job must write only its own results, so the timing never changes an outcome.
    A thread that can't start leaves its share to the others and the calling thread. */
template <typename Job>
void run (int count, const Job& job)
{
    std::atomic<int> next { 0 };
    const auto work = [&next, count, &job]
    {
        for (auto i = next++; i < count; i = next++)
            job (i);
    };

    std::vector<std::thread> helpers;
    const auto cores = (int) std::max (1u, std::thread::hardware_concurrency());

    for (int t = 1; t < juce::jmin (count, cores); ++t)
    {
        try
        {
            helpers.emplace_back (work);
        }
        catch (const std::system_error&)
        {
            break;
        }
    }

    work();

    for (auto& helper : helpers)
        helper.join();
}

} // namespace qm::parallelJobs
