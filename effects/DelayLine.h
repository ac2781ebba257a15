#pragma once

#include "effects/Dsp.h"

#include <vector>

namespace qm
{

/** A one-channel ring buffer with linearly interpolated reads, as the first processor set uses it. */
struct DelayLine
{
    /** Makes room for delays of up to maxDelaySamples: maxDelaySamples + 4 zeros, write index 0. */
    void setMaximumDelay (int maxDelaySamples);

    /** Zeroes the contents; the write index stays. */
    void clear() noexcept;

    void push (float x) noexcept
    {
        effects::writeRing (buffer, writeIndex, x);
    }

    /** The input delaySamples behind the sample pushed last (limited to 0 ... size - 3).
        Read before push() it gives the input delaySamples + 1 ago. */
    float read (float delaySamples) const noexcept
    {
        return effects::readRing (buffer, writeIndex, delaySamples);
    }

    std::vector<float> buffer;
    int writeIndex = 0;
};

} // namespace qm
