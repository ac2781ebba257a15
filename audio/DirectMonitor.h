#pragma once

#include "audio/DeviceChannelMap.h"

namespace qm
{

/** Plays the monitored device inputs straight to the first two outputs at unity gain, bypassing the
    engine, so a singer hears themself with only the device's own latency. Every other output is silent.
    Its owner registers it with the device manager and runs audioDeviceAboutToStart with the current
    device before doing so. */
class DirectMonitor final : public juce::AudioIODeviceCallback
{
public:
    DirectMonitor() = default;

    /** The device input channels (bits 0..63) to monitor from the next block on; empty silences it. */
    void setChannels (const juce::BigInteger& deviceInputChannels) noexcept;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override {}

private:
    std::atomic<uint64_t> inputMask { 0 };
    DeviceChannelMap channelMap { 0 };

    JUCE_DECLARE_NON_COPYABLE (DirectMonitor)
};

/** Whether an output device's name is that of a computer's built-in speakers, where monitoring the
    microphone would feed back. */
bool isBuiltInSpeakerName (const juce::String& deviceName);

} // namespace qm
