/*
 * Translates device channel numbers into positions in the packed buffer array of a callback. A
 * rebuild numbers the active channels in ascending order, and the lookups read those atomic
 * entries back. clearOutputs works without the map.
 */
#include "audio/DeviceChannelMap.h"

namespace qm
{

DeviceChannelMap::DeviceChannelMap (int initialEntry) noexcept
{
    for (auto& entry : entries)
        entry.store (initialEntry);
}

void DeviceChannelMap::rebuild (const juce::BigInteger& activeChannels) noexcept
{
    int active = 0;

    // With channels 0 and 3 active, entry 0 becomes 0, entry 3 becomes 1 and the others -1.
    for (int channel = 0; channel < size; ++channel)
        entries[(size_t) channel].store (activeChannels[channel] ? active++ : -1);
}

void DeviceChannelMap::rebuildFromInputs (juce::AudioIODevice* device) noexcept
{
    rebuild (device != nullptr ? device->getActiveInputChannels() : juce::BigInteger());
}

int DeviceChannelMap::indexOf (int deviceChannel) const noexcept
{
    return juce::isPositiveAndBelow (deviceChannel, size) ? entries[(size_t) deviceChannel].load() : -1;
}

const float* DeviceChannelMap::findBuffer (int deviceChannel, const float* const* buffers, int numBuffers) const noexcept
{
    const auto index = indexOf (deviceChannel);
    // The entries can date from another device, so the index is checked against this callback's
    // count.
    return buffers != nullptr && index >= 0 && index < numBuffers ? buffers[index] : nullptr;
}

void clearOutputs (float* const* outputs, int numOutputs, int numSamples) noexcept
{
    if (outputs == nullptr || numSamples <= 0)
        return;

    for (int k = 0; k < numOutputs; ++k)
        if (outputs[k] != nullptr)
            juce::FloatVectorOperations::clear (outputs[k], numSamples);
}

} // namespace qm
