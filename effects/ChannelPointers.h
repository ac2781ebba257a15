#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace qm::effects
{

/** Write pointers to the channels a processor touches (at most two), from a block's first sample. */
struct ChannelPointers
{
    ChannelPointers (juce::AudioBuffer<float>& buffer, int startSample) noexcept;

    /** The largest magnitude over the channels at sample i: what the dynamics processors follow. */
    float peakAt (int i) const noexcept
    {
        float peak = 0.0f;

        for (int ch = 0; ch < count; ++ch)
            peak = std::max (peak, std::abs (channel[ch][i]));

        return peak;
    }

    int count = 0;
    float* channel[2] {};
};

} // namespace qm::effects
