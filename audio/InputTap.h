#pragma once

#include "audio/DeviceChannelMap.h"
#include "audio/SampleRing.h"

namespace qm
{

/** Copies one device input channel into a lock-free ring on the audio thread, for the tuner to read on
    the message thread. Registers itself with the device manager for its lifetime; its outputs are silent. */
class InputTap final : public juce::AudioIODeviceCallback
{
public:
    static constexpr int ringSize = 16384;

    explicit InputTap (juce::AudioDeviceManager&);
    ~InputTap() override;

    /** The device input channel to tap from the next block on; -1 or anything outside 0..63 taps nothing. */
    void setChannel (int deviceInputChannel) noexcept;

    /** Copies the newest n waiting samples (or fewer), oldest first, drops older ones; returns the count. */
    int read (float* destination, int n) noexcept;

    /** The device's current rate, 48000 until a device is known. */
    double getSampleRate() const noexcept        { return sampleRate.load(); }

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override {}

private:
    juce::AudioDeviceManager& deviceManager;
    SampleRing ring { ringSize };
    std::atomic<int> channel { -1 };
    DeviceChannelMap channelMap;
    std::atomic<double> sampleRate { 48000.0 };

    JUCE_DECLARE_NON_COPYABLE (InputTap)
};

} // namespace qm
