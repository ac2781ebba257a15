/*
 * Measures input levels on the audio thread and hands them over through one atomic peak per device
 * channel. Each block raises a peak where it is louder, and takePeak empties it, so the two sides
 * need no lock. levelClass grades a peak value into four steps.
 */
#include "audio/InputPeaks.h"

namespace qm
{

InputPeaks::InputPeaks (juce::AudioDeviceManager& manager) : deviceManager (manager)
{
    // Clearing comes before registering, because a callback may arrive as soon as the object is
    // registered.
    for (auto& peak : peaks)
        peak.store (0.0f);

    // Registering runs the about-to-start step with an open device, so the map is valid at once.
    deviceManager.addAudioCallback (this);
}

InputPeaks::~InputPeaks()
{
    deviceManager.removeAudioCallback (this);
}

float InputPeaks::takePeak (int deviceInputChannel) noexcept
{
    if (! juce::isPositiveAndBelow (deviceInputChannel, DeviceChannelMap::size))
        return 0.0f;

    return peaks[(size_t) deviceInputChannel].exchange (0.0f);
}

void InputPeaks::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                   int numOutputs, int numSamples,
                                                   const juce::AudioIODeviceCallbackContext&)
{
    clearOutputs (outputs, numOutputs, numSamples);

    if (numSamples <= 0)
        return;

    for (int i = 0; i < DeviceChannelMap::size; ++i)
    {
        auto* input = channelMap.findBuffer (i, inputs, numInputs);

        if (input == nullptr)
            continue;

        const auto range = juce::FloatVectorOperations::findMinAndMax (input, numSamples);
        // A block spanning -0.8 to 0.3 has level 0.8.
        const auto level = juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
        auto& peak = peaks[(size_t) i];
        auto stored = peak.load();

        // A failed exchange reloads stored. If takePeak resets 0.2 to 0 just before 0.5 is
        // written, the retry compares against 0 and still stores 0.5.
        while (level > stored && ! peak.compare_exchange_weak (stored, level)) {}
    }
}

void InputPeaks::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    channelMap.rebuildFromInputs (device);
}

int levelClass (float peak) noexcept
{
    if (peak >= 0.98f)  return 3;
    if (peak >= 0.5f)   return 2;
    if (peak >= 0.003f) return 1;
    return 0;
}

} // namespace qm
