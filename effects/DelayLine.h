#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace qm
{

/** A one-channel ring of samples with linearly interpolated reads: the delay line of every
    built-in processor and of the effect host's dry path. */
struct DelayLine
{
    /** Makes room for delays of up to maxDelaySamples: maxDelaySamples + 4 zeros (a negative
        maximum counts as 0), write index 0. */
    void setMaximumDelay (int maxDelaySamples);

    /** Zeroes the contents; the write index stays, so writing continues where the line stood. */
    void clear() noexcept;

    /** Stores x at the write index and advances it, wrapping at the end; an unprepared line ignores it. */
    void push (float x) noexcept
    {
        if (buffer.empty())
            return;

        buffer[static_cast<size_t> (writeIndex)] = x;

        if (++writeIndex >= static_cast<int> (buffer.size()))
            writeIndex = 0;
    }

    /** The input delaySamples behind the sample pushed last, linearly interpolated; the delay is
        limited to 0 ... size - 3 (NaN reads 0). Read before push() it gives the input
        delaySamples + 1 ago. An unprepared line reads silence. */
    float read (float delaySamples) const noexcept
    {
        const int size = static_cast<int> (buffer.size());

        if (size == 0)
            return 0.0f;

        float d = delaySamples;

        if (! (d >= 0.0f))   // negative, or not a number
            d = 0.0f;
        else if (d > static_cast<float> (size - 3))
            d = static_cast<float> (size - 3);

        const int whole = static_cast<int> (d);
        const float fraction = d - static_cast<float> (whole);
        const int index = indexBehind (whole);
        const int older = index > 0 ? index - 1 : size - 1;
        const float a = buffer[static_cast<size_t> (index)];
        return a + (buffer[static_cast<size_t> (older)] - a) * fraction;
    }

    /** The input a whole number of samples behind the sample pushed last, without interpolation,
        so a non-finite sample never reaches its neighbours (limited to 0 ... size - 3). */
    float readWhole (int delaySamples) const noexcept
    {
        const int size = static_cast<int> (buffer.size());

        if (size == 0)
            return 0.0f;

        return buffer[static_cast<size_t> (indexBehind (juce::jlimit (0, size - 3, delaySamples)))];
    }

    /** Pushes n samples in order, as n calls of push() would. */
    void pushBlock (const float* x, int n) noexcept;

    /** n consecutive samples of the line into dest, the last of them delaySamples behind the sample
        pushed last: after pushBlock (x, n) that is x delayed by delaySamples. The line must have room
        for delaySamples + n - 1 (an unprepared line reads silence). */
    void readWholeBlock (float* dest, int n, int delaySamples) const noexcept;

    std::vector<float> buffer;
    int writeIndex = 0;

private:
    int indexBehind (int whole) const noexcept
    {
        const int index = writeIndex - 1 - whole;
        return index < 0 ? index + static_cast<int> (buffer.size()) : index;
    }
};

} // namespace qm
