#pragma once

#include "engine/devices/InputDevice.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace qm::eng
{

/** A wave input: one or more channels of the audio device, with its recording adjustment. The
    device manager's audio callback copies the input's first channel into a buffer of its own, which
    the playback graphs and recorders read during the same callback. */
class WaveInputDevice : public InputDevice
{
public:
    WaveInputDevice (const juce::String& name, std::vector<int> deviceChannels);

    /** Device channel indices. */
    const std::vector<int>& getChannels() const noexcept    { return channels; }

    /** Extra correction for new recordings on top of what the interface reports, in milliseconds;
        positive moves takes earlier. */
    double getRecordAdjustmentMs() const noexcept           { return recordAdjustmentMs.load(); }
    void setRecordAdjustmentMs (double ms) noexcept         { recordAdjustmentMs = ms; }

    /** Audio thread, during the device callback: the input's samples from a position in the
        callback's current piece (at most maxBlockSize long). */
    const float* getSamples (int offset) const noexcept     { return samples.getReadPointer (0, offset); }

    /** The longest piece of a device block the callback hands on at once. */
    static constexpr int maxBlockSize = 8192;

private:
    friend class DeviceManager;

    juce::AudioBuffer<float> samples { 1, maxBlockSize };
    std::atomic<int> bufferIndex { -1 };     // where its channel sits among the device's active inputs

    std::vector<int> channels;
    std::atomic<double> recordAdjustmentMs { 0.0 };
};

} // namespace qm::eng
