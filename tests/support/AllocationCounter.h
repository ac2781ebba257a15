#pragma once

#include "tests/support/ThreadCallCounter.h"

namespace qm::test
{

struct AllocationCalls;

/** Counts the heap allocations (operator new and the malloc family) that the calling thread makes
    while an instance lives. Its object file in the support library puts counting wrappers in front
    of the C library's allocator in whichever test binary links it (under AddressSanitizer or
    ThreadSanitizer it counts through the sanitizer's allocation hooks instead); they count nothing
    while no counter lives, so binaries that never make one are unaffected. */
class AllocationCounter : public ThreadCallCounter<AllocationCalls>
{
public:
    /** Out of line, so a binary that makes one links the wrappers. */
    AllocationCounter() noexcept;
};

} // namespace qm::test
