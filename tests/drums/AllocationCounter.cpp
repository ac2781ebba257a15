#include "tests/drums/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
    thread_local int watchers = 0;
    thread_local int allocations = 0;
}

void* operator new (std::size_t size)
{
    if (watchers > 0)
        ++allocations;

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)                 { return operator new (size); }
void operator delete (void* p) noexcept                 { std::free (p); }
void operator delete[] (void* p) noexcept               { std::free (p); }
void operator delete (void* p, std::size_t) noexcept    { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept  { std::free (p); }

namespace qm::test
{
    AllocationCounter::AllocationCounter() noexcept   : start (allocations)  { ++watchers; }
    AllocationCounter::~AllocationCounter() noexcept  { --watchers; }
    int AllocationCounter::count() const noexcept     { return allocations - start; }
}
