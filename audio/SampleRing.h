#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace qm
{

/** A lock-free ring of samples between one writer (the audio thread) and one reader. When full, the
    writer discards the oldest samples to make room; the reader takes the newest n and drops the rest.
    Both sides advance the read position, each with a compare-and-swap, so no advance is lost; a read
    that the writer overtook while copying starts again. */
class SampleRing
{
public:
    explicit SampleRing (int capacity);

    /** Audio thread: appends up to numSamples (at most the capacity), discarding the oldest waiting
        samples when there is no room. Never allocates or blocks. */
    void write (const float* samples, int numSamples) noexcept;

    /** Reader: copies the newest min(waiting, n) samples, oldest first, drops everything older and
        returns the count. */
    int readNewest (float* destination, int n) noexcept;

    int getNumReady() const noexcept;
    int getCapacity() const noexcept        { return (int) store.size(); }

private:
    std::vector<std::atomic<float>> store;
    std::atomic<int64_t> writePosition { 0 }, readPosition { 0 };   // counts of samples, never wrapped
};

} // namespace qm
