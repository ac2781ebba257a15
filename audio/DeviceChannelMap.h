#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>

namespace qm
{

/** For each device input channel 0..63, its index among the buffers the device hands a callback (the
    device's active inputs, in order), or -1 when the channel is not active. Rebuilt entry by entry on
    whichever thread learns of a new device; read lock-free on the audio thread. */
class DeviceChannelMap
{
public:
    static constexpr int size = 64;

    explicit DeviceChannelMap (int initialEntry = -1) noexcept;

    /** Rebuilds from a set of active device channels. */
    void rebuild (const juce::BigInteger& activeChannels) noexcept;

    /** Rebuilds from the device's active input channels (all -1 for no device). */
    void rebuildFromInputs (juce::AudioIODevice* device) noexcept;

    /** The buffer index of a device channel, or -1 (also for channels outside 0..63). */
    int indexOf (int deviceChannel) const noexcept;

    /** The input buffer of a device channel among the buffers a callback was given, or null. */
    const float* findBuffer (int deviceChannel, const float* const* buffers, int numBuffers) const noexcept;

private:
    std::array<std::atomic<int>, size> entries;
};

/** Writes silence to every output buffer a device callback was given. */
void clearOutputs (float* const* outputs, int numOutputs, int numSamples) noexcept;

} // namespace qm
