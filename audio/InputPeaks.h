#pragma once

#include "audio/DeviceChannelMap.h"

namespace qm
{

/** Keeps the highest input level per device input channel since it was last taken, for the level
    lights. Registers itself with the device manager for its lifetime; its outputs are silent. */
class InputPeaks final : public juce::AudioIODeviceCallback
{
public:
    explicit InputPeaks (juce::AudioDeviceManager&);
    ~InputPeaks() override;

    /** The channel's peak since the last call, reset to 0 in the same step; 0 outside 0..63. */
    float takePeak (int deviceInputChannel) noexcept;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override {}

private:
    juce::AudioDeviceManager& deviceManager;
    DeviceChannelMap channelMap;
    std::array<std::atomic<float>, DeviceChannelMap::size> peaks;

    JUCE_DECLARE_NON_COPYABLE (InputPeaks)
};

/** The level light of a peak: 3 clipping (0.98 and above), 2 loud (0.5), 1 signal (0.003), 0 none. */
int levelClass (float peak) noexcept;

} // namespace qm
