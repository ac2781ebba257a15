#pragma once

namespace qm::test
{

/** Counts calls of one kind (see AllocationCounter and FileCallCounter) that the calling thread makes
    while an instance lives. Counters nest: the innermost one counts. The wrappers that see the calls
    report them through countOne. */
template <typename Kind>
class ThreadCallCounter
{
public:
    ThreadCallCounter() noexcept : previous (active)   { active = &counted; }
    ~ThreadCallCounter()                                { active = previous; }

    int count() const noexcept                          { return counted; }

    /** For the wrappers: counts one call when the calling thread is watched. */
    static void countOne() noexcept
    {
        if (active != nullptr)
            ++*active;
    }

    ThreadCallCounter (const ThreadCallCounter&) = delete;
    ThreadCallCounter& operator= (const ThreadCallCounter&) = delete;

private:
    static inline thread_local int* active = nullptr;
    int* previous;
    int counted = 0;
};

} // namespace qm::test
