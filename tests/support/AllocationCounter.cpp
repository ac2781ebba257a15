#include "tests/support/AllocationCounter.h"
#include "tests/support/HeapPeak.h"

#include <atomic>
#include <cstddef>

#include <malloc.h>

namespace
{
    inline void countAllocation() noexcept { qm::test::AllocationCounter::countOne(); }

    std::atomic<bool> heapMeasured { false };
    std::atomic<long long> heapInUse { 0 }, heapPeak { 0 };

    inline void noteSize (long long size) noexcept
    {
        const auto now = heapInUse.fetch_add (size, std::memory_order_relaxed) + size;
        auto peak = heapPeak.load (std::memory_order_relaxed);

        while (now > peak && ! heapPeak.compare_exchange_weak (peak, now, std::memory_order_relaxed))
        {}
    }
}

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)

// A sanitizer owns the allocator and calls into it before main, long before a wrapper of ours could
// run safely, so under one we count through its hooks instead of replacing malloc.
// Declared here: GCC ships no header for the allocator interface its sanitizer libraries export.
extern "C"
{
    int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t), void (*) (const volatile void*));
    size_t __sanitizer_get_allocated_size (const volatile void*);
}

namespace
{
    void onMalloc (const volatile void* p, size_t size)
    {
        countAllocation();

        if (p != nullptr && heapMeasured.load (std::memory_order_relaxed))
            noteSize ((long long) size);
    }

    void onFree (const volatile void* p)
    {
        if (p != nullptr && heapMeasured.load (std::memory_order_relaxed))
            heapInUse.fetch_sub ((long long) __sanitizer_get_allocated_size (p),
                                 std::memory_order_relaxed);
    }

    const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree);
}

#else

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
    inline void* noteAllocated (void* p) noexcept
    {
        if (p != nullptr && heapMeasured.load (std::memory_order_relaxed))
            noteSize ((long long) malloc_usable_size (p));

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
    void* malloc (size_t size)                     { countAllocation(); return noteAllocated (__libc_malloc (size)); }
    void* calloc (size_t n, size_t size)           { countAllocation(); return noteAllocated (__libc_calloc (n, size)); }
    void* realloc (void* p, size_t size)           { countAllocation(); noteFreed (p); return noteAllocated (__libc_realloc (p, size)); }
    void* memalign (size_t alignment, size_t size) { countAllocation(); return noteAllocated (__libc_memalign (alignment, size)); }
    void* aligned_alloc (size_t alignment, size_t size) { countAllocation(); return noteAllocated (__libc_memalign (alignment, size)); }
    void free (void* p)                            { noteFreed (p); __libc_free (p); }

    int posix_memalign (void** out, size_t alignment, size_t size)
    {
        countAllocation();
        void* p = noteAllocated (__libc_memalign (alignment, size));

        if (p == nullptr)
            return 12;   // ENOMEM

        *out = p;
        return 0;
    }
}

#endif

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
