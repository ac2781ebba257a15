#pragma once

namespace qm::test
{

/** Counts the file calls (open, write, lseek, fsync and their variants) that the calling thread makes
    while an instance lives, as AllocationCounter counts allocations: its object file puts counting
    wrappers in front of the C library's in whichever test binary links it. Other threads and times
    without a counter go straight through. */
class FileCallCounter
{
public:
    FileCallCounter() noexcept;
    ~FileCallCounter();

    int count() const noexcept;

    FileCallCounter (const FileCallCounter&) = delete;
    FileCallCounter& operator= (const FileCallCounter&) = delete;

private:
    int* previous;
    int counted = 0;
};

} // namespace qm::test
