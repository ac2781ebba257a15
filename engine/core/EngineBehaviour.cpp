/*
 * Lists a device's channels as wave devices, inputs singly and outputs in pairs, with names
 * counting from 1 and channel indices from 0.
 */
#include "engine/core/EngineBehaviour.h"

namespace qm::eng
{

void EngineBehaviour::describeWaveDevices (std::vector<WaveDeviceDescription>& list, juce::AudioIODevice& device, bool isInput)
{
    auto numChannels = (isInput ? device.getInputChannelNames() : device.getOutputChannelNames()).size();

    if (isInput)
    {
        for (int i = 0; i < numChannels; ++i)
            list.push_back ({ "Input " + juce::String (i + 1), { i }, true });

        return;
    }

    // Five outputs give 1+2, 3+4 and a mono 5, the odd last channel.
    for (int i = 0; i < numChannels; i += 2)
    {
        if (i + 1 < numChannels)
            list.push_back ({ "Output " + juce::String (i + 1) + "+" + juce::String (i + 2), { i, i + 1 }, true });
        else
            list.push_back ({ "Output " + juce::String (i + 1), { i }, true });
    }
}

} // namespace qm::eng
