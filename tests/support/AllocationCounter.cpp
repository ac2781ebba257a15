#include "tests/support/AllocationCounter.h"
#include "tests/support/HeapPeak.h"

#include <atomic>
#include <cstddef>

#include <malloc.h>

// glibc's own allocator under its internal names: the wrappers below count and forward to them.
// operator new and the aligned forms end up in these too, so they are counted as well.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
    inline void countOne() noexcept     { qm::test::AllocationCounter::countOne(); }

    std::atomic<bool> heapMeasured { false };
    std::atomic<long long> heapInUse { 0 }, heapPeak { 0 };

    inline void* noteAllocated (void* p) noexcept
    {
        if (p != nullptr && heapMeasured.load (std::memory_order_relaxed))
        {
            const auto size = (long long) malloc_usable_size (p);
            const auto now = heapInUse.fetch_add (size, std::memory_order_relaxed) + size;
            auto peak = heapPeak.load (std::memory_order_relaxed);

            while (now > peak && ! heapPeak.compare_exchange_weak (peak, now, std::memory_order_relaxed))
            {}
        }

        return p;
    }

    inline void noteFreed (void* p) noexcept
    {
        if (p != nullptr && heapMeasured.load (std::memory_order_relaxed))
            heapInUse.fetch_sub ((long long) malloc_usable_size (p), std::memory_order_relaxed);
    }
}

extern "C"
{
    void* malloc (size_t size)                     { countOne(); return noteAllocated (__libc_malloc (size)); }
    void* calloc (size_t n, size_t size)           { countOne(); return noteAllocated (__libc_calloc (n, size)); }
    void* realloc (void* p, size_t size)           { countOne(); noteFreed (p); return noteAllocated (__libc_realloc (p, size)); }
    void* memalign (size_t alignment, size_t size) { countOne(); return noteAllocated (__libc_memalign (alignment, size)); }
    void* aligned_alloc (size_t alignment, size_t size) { countOne(); return noteAllocated (__libc_memalign (alignment, size)); }
    void free (void* p)                            { noteFreed (p); __libc_free (p); }

    int posix_memalign (void** out, size_t alignment, size_t size)
    {
        countOne();
        void* p = noteAllocated (__libc_memalign (alignment, size));

        if (p == nullptr)
            return 12;   // ENOMEM

        *out = p;
        return 0;
    }
}

namespace qm::test
{

AllocationCounter::AllocationCounter() noexcept = default;

HeapPeak::HeapPeak() noexcept
{
    heapInUse = 0;
    heapPeak = 0;
    heapMeasured = true;
}

HeapPeak::~HeapPeak()
{
    heapMeasured = false;
}

long long HeapPeak::bytes() const noexcept
{
    return heapPeak.load();
}

} // namespace qm::test
