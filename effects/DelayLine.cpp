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

} // namespace qm
