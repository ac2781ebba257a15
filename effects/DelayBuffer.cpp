/*
 * Sizes and silences the ring that the header's inline write and read use.
 */
#include "effects/DelayBuffer.h"

#include <algorithm>

namespace qm
{

void DelayBuffer::prepare (int capacity)
{
    effects::resetRing (samples, writePos, capacity);
}

void DelayBuffer::clear() noexcept
{
    std::fill (samples.begin(), samples.end(), 0.0f);
}

} // namespace qm
