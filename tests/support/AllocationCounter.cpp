#include "tests/support/AllocationCounter.h"

#include <cstddef>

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
}

extern "C"
{
    void* malloc (size_t size)                     { countOne(); return __libc_malloc (size); }
    void* calloc (size_t n, size_t size)           { countOne(); return __libc_calloc (n, size); }
    void* realloc (void* p, size_t size)           { countOne(); return __libc_realloc (p, size); }
    void* memalign (size_t alignment, size_t size) { countOne(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (size_t alignment, size_t size) { countOne(); return __libc_memalign (alignment, size); }
    void free (void* p)                            { __libc_free (p); }

    int posix_memalign (void** out, size_t alignment, size_t size)
    {
        countOne();
        void* p = __libc_memalign (alignment, size);

        if (p == nullptr)
            return 12;   // ENOMEM

        *out = p;
        return 0;
    }
}

namespace qm::test
{

AllocationCounter::AllocationCounter() noexcept = default;

} // namespace qm::test
