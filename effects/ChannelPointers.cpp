/*
 * Points at the same channels channelsToProcess counts, each already moved on to startSample, so
 * index 0 is the block's start.
 */
#include "effects/ChannelPointers.h"

#include "effects/Dsp.h"

namespace qm::effects
{

ChannelPointers::ChannelPointers (juce::AudioBuffer<float>& buffer, int startSample) noexcept
    : count (channelsToProcess (buffer))
{
    for (int ch = 0; ch < count; ++ch)
        channel[ch] = buffer.getWritePointer (ch, startSample);
}

} // namespace qm::effects
