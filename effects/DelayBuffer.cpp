#include "effects/DelayBuffer.h"

#include <algorithm>

namespace qm
{

void DelayBuffer::prepare (int capacity)
{
    samples.assign (static_cast<size_t> (std::max (0, capacity)) + 4, 0.0f);
    writePos = 0;
}

void DelayBuffer::clear() noexcept
{
    std::fill (samples.begin(), samples.end(), 0.0f);
}

} // namespace qm
