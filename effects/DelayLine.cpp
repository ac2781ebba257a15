#include "effects/DelayLine.h"

#include <algorithm>

namespace qm
{

void DelayLine::setMaximumDelay (int maxDelaySamples)
{
    effects::resetRing (buffer, writeIndex, maxDelaySamples);
}

void DelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

} // namespace qm
