#pragma once

namespace qm::test
{
    // Counts heap allocations made on the calling thread while it lives (operator new is replaced
    // in the drums test binary).
    class AllocationCounter
    {
    public:
        AllocationCounter() noexcept;
        ~AllocationCounter() noexcept;

        int count() const noexcept;

    private:
        int start = 0;
    };
}
