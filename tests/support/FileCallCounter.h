#pragma once

#include "tests/support/ThreadCallCounter.h"

namespace qm::test
{

struct FileCalls;

/** Counts the file calls (open, write, lseek, fsync and their variants) that the calling thread makes
    while an instance lives, as AllocationCounter counts allocations: its object file puts counting
    wrappers in front of the C library's in whichever test binary links it. Other threads and times
    without a counter go straight through. */
class FileCallCounter : public ThreadCallCounter<FileCalls>
{
public:
    /** Out of line, so a binary that makes one links the wrappers. */
    FileCallCounter() noexcept;
};

} // namespace qm::test
