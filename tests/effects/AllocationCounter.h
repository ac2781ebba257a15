#pragma once

namespace qm::test
{

/** Counts the heap allocations (operator new and the malloc family) that the calling thread makes
    while an instance lives. Works in the test binary that links AllocationCounter.cpp, which puts
    counting wrappers in front of the C library's allocator. */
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
