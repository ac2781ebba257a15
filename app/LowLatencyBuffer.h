#pragma once

#include "engine/core/SafePropertiesFile.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace qm::lowLatencyBuffer
{
/** Once per settings file, with a device open: lowers the device's buffer to the low-latency size
    when that is smaller than the current one, then stores "lowLatencyBufferApplied" (also when
    nothing changed). With no device open it does nothing, so the next start tries again. */
void applyOnce (juce::AudioDeviceManager&, eng::SafePropertiesFile& settings);
} // namespace qm::lowLatencyBuffer
