#pragma once

namespace qm::test
{

/** Counts the heap allocations (operator new and the malloc family) that the calling thread makes
    while an instance lives. Its object file in the support library puts counting wrappers in front
    of the C library's allocator in whichever test binary links it; they count nothing while no
    counter lives, so binaries that never make one are unaffected. */
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();

    int count() const noexcept;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    int* previous;
    int counted = 0;
};

} // namespace qm::test
