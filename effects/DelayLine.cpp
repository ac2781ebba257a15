/*
 * Copies whole blocks into and out of the ring in contiguous runs, restarting at index 0 when a
 * run reaches the buffer's end.
 */
#include "effects/DelayLine.h"

#include <algorithm>

namespace qm
{

void DelayLine::setMaximumDelay (int maxDelaySamples)
{
    buffer.assign (static_cast<size_t> (std::max (0, maxDelaySamples)) + 4, 0.0f);
    writeIndex = 0;
}

void DelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

void DelayLine::pushBlock (const float* x, int n) noexcept
{
    const int size = static_cast<int> (buffer.size());

    if (size == 0)
        return;

    while (n > 0)
    {
        const int run = std::min (n, size - writeIndex);
        std::copy (x, x + run, buffer.begin() + writeIndex);
        x += run;
        n -= run;
        writeIndex = (writeIndex + run) % size;
    }
}

void DelayLine::readWholeBlock (float* dest, int n, int delaySamples) const noexcept
{
    const int size = static_cast<int> (buffer.size());

    if (size == 0)
    {
        std::fill (dest, dest + std::max (n, 0), 0.0f);
        return;
    }

    // The remainder of a negative number is negative, hence the second wrap: size 8, write index
    // 2, n 4 and delay 3 give -5, then 3. Slots 3 to 6 are read, and slot 6 lies 3 behind the
    // newest sample in slot 1.
    int index = ((writeIndex - n - delaySamples) % size + size) % size;

    while (n > 0)
    {
        const int run = std::min (n, size - index);
        std::copy (buffer.begin() + index, buffer.begin() + index + run, dest);
        dest += run;
        n -= run;
        index = 0;
    }
}

} // namespace qm
