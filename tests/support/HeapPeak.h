#pragma once

namespace qm::test
{

/** The most heap in use, in bytes, across every thread, above where it stood when this was made.
    Measured by the allocator wrappers of the support library (so it lives in AllocationCounter.cpp,
    beside them). One at a time; costs nothing while none lives. A block made before and freed
    during the measurement lowers the level, so the peak can only be understated by such blocks. */
class HeapPeak
{
public:
    HeapPeak() noexcept;
    ~HeapPeak();

    long long bytes() const noexcept;

    HeapPeak (const HeapPeak&) = delete;
    HeapPeak& operator= (const HeapPeak&) = delete;
};

} // namespace qm::test
