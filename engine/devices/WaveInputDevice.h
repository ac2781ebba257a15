#pragma once

#include "engine/devices/InputDevice.h"

#include <vector>

namespace qm::eng
{

/** A wave input: one or more channels of the audio device, with its recording adjustment. */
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

private:
    friend class DeviceManager;

    std::vector<int> channels;
    std::atomic<double> recordAdjustmentMs { 0.0 };
};

} // namespace qm::eng
