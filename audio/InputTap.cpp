/*
 * Feeds one chosen input channel from the audio callback into a sample ring, from which read takes
 * the newest samples. The channel number is atomic, so it can change while the device runs, and
 * the channel map finds its buffer in each block.
 */
#include "audio/InputTap.h"

namespace qm
{

InputTap::InputTap (juce::AudioDeviceManager& manager) : deviceManager (manager)
{
    // Registering runs the about-to-start step with an open device, so the map and rate are known at once.
    deviceManager.addAudioCallback (this);
}

InputTap::~InputTap()
{
    deviceManager.removeAudioCallback (this);
}

void InputTap::setChannel (int deviceInputChannel) noexcept
{
    channel.store (juce::isPositiveAndBelow (deviceInputChannel, DeviceChannelMap::size) ? deviceInputChannel : -1);
}

int InputTap::read (float* destination, int n) noexcept
{
    return ring.readNewest (destination, n);
}

void InputTap::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                 int numOutputs, int numSamples,
                                                 const juce::AudioIODeviceCallbackContext&)
{
    clearOutputs (outputs, numOutputs, numSamples);

    // With channel -1 or an inactive channel the lookup gives null, and the ring keeps what it
    // holds.
    if (auto* input = channelMap.findBuffer (channel.load(), inputs, numInputs))
        ring.write (input, numSamples);
}

void InputTap::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    channelMap.rebuildFromInputs (device);

    // Without a device the last known rate stays.
    if (device != nullptr)
        sampleRate.store (device->getCurrentSampleRate());
}

} // namespace qm
