#include "audio/SampleRing.h"

#include <algorithm>

namespace qm
{

SampleRing::SampleRing (int capacity) : store ((size_t) std::max (1, capacity))
{
    for (auto& s : store)
        s.store (0.0f, std::memory_order_relaxed);
}

int SampleRing::getNumReady() const noexcept
{
    return (int) (writePosition.load (std::memory_order_acquire) - readPosition.load (std::memory_order_acquire));
}

void SampleRing::write (const float* samples, int numSamples) noexcept
{
    if (samples == nullptr || numSamples <= 0)
        return;

    const auto capacity = (int64_t) store.size();
    const auto written = writePosition.load (std::memory_order_relaxed);
    auto read = readPosition.load (std::memory_order_acquire);

    // Make room by discarding the oldest; the reader may be advancing the same position.
    for (;;)
    {
        const auto ready = written - read;
        const auto free = capacity - ready;

        if (free >= numSamples)
            break;

        const auto discard = std::min ((int64_t) numSamples - free, ready);

        if (readPosition.compare_exchange_weak (read, read + discard, std::memory_order_acq_rel))
            break;
    }

    // Pairs with the reader's fence: a reader that sees any of the new samples also sees the discard.
    std::atomic_thread_fence (std::memory_order_release);

    read = readPosition.load (std::memory_order_acquire);
    const auto count = std::min ((int64_t) numSamples, capacity - (written - read));

    for (int64_t i = 0; i < count; ++i)
        store[(size_t) ((written + i) % capacity)].store (samples[i], std::memory_order_relaxed);

    writePosition.store (written + count, std::memory_order_release);
}

int SampleRing::readNewest (float* destination, int n) noexcept
{
    if (destination == nullptr || n <= 0)
        return 0;

    const auto capacity = (int64_t) store.size();
    auto read = readPosition.load (std::memory_order_acquire);

    for (;;)
    {
        const auto written = writePosition.load (std::memory_order_acquire);
        const auto first = std::max (read, written - (int64_t) n);
        const auto count = written - first;

        for (int64_t i = 0; i < count; ++i)
            destination[i] = store[(size_t) ((first + i) % capacity)].load (std::memory_order_relaxed);

        std::atomic_thread_fence (std::memory_order_acquire);

        // Succeeds only if the writer discarded nothing meanwhile, so the copy was not overwritten.
        if (readPosition.compare_exchange_strong (read, written, std::memory_order_acq_rel))
            return (int) count;
    }
}

} // namespace qm
