/*
 * Lowers the audio buffer once and records that in the settings, so a size the user picks
 * afterwards is not lowered at the next start.
 */
#include "app/LowLatencyBuffer.h"

#include "audio/TimeTexts.h"

namespace qm::lowLatencyBuffer
{
void applyOnce (juce::AudioDeviceManager& manager, eng::SafePropertiesFile& settings)
{
    static constexpr auto key = "lowLatencyBufferApplied";

    if (settings.getBoolValue (key, false))
        return;

    auto* device = manager.getCurrentAudioDevice();

    if (device == nullptr)
        return;

    const auto chosen = chooseLowLatencyBufferSize (device->getAvailableBufferSizes());

    // With 256 chosen, a current 512 is lowered and a current 128 stays.
    if (chosen < device->getCurrentBufferSizeSamples())
    {
        auto setup = manager.getAudioDeviceSetup();
        setup.bufferSize = chosen;
        manager.setAudioDeviceSetup (setup, true);   // a failing change still counts as done
    }

    settings.setValue (key, true);
    settings.saveIfNeeded();
}
} // namespace qm::lowLatencyBuffer
