#pragma once

#include "effects/Dsp.h"

#include <vector>

namespace qm
{

/** A circular line of samples with linearly interpolated reads, as the second processor set uses it. */
struct DelayBuffer
{
    /** capacity + 4 zeros, write position 0. */
    void prepare (int capacity);

    /** Zeroes the line; the write position stays, so writing continues where the line stood. */
    void clear() noexcept;

    void write (float x) noexcept
    {
        effects::writeRing (samples, writePos, x);
    }

    /** The value delaySamples behind the newest written sample (limited to 0 ... size - 3).
        Reading before writing, pass d - 1 for a delay of d. */
    float readNewest (float delaySamples) const noexcept
    {
        return effects::readRing (samples, writePos, delaySamples);
    }

    std::vector<float> samples;
    int writePos = 0;
};

} // namespace qm
