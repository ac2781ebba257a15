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

    /** The input a whole number of samples behind the sample pushed last, without interpolation,
        so a non-finite sample never reaches its neighbours (limited to 0 ... size - 3). */
    float readWhole (int delaySamples) const noexcept
    {
        const int size = static_cast<int> (buffer.size());

        if (size == 0)
            return 0.0f;

        int index = writeIndex - 1 - juce::jlimit (0, size - 3, delaySamples);
        if (index < 0)
            index += size;

        return buffer[static_cast<size_t> (index)];
    }

    std::vector<float> buffer;
    int writeIndex = 0;
};

} // namespace qm
