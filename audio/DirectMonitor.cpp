/*
 * Mixes selected device inputs into the first two outputs, and recognises built-in speakers by
 * name. setChannels packs the selection into one atomic mask, which a callback loads once, so a
 * block works with a single selection. The channel map then turns each set bit into an input
 * buffer.
 */
#include "audio/DirectMonitor.h"

namespace qm
{

void DirectMonitor::setChannels (const juce::BigInteger& deviceInputChannels) noexcept
{
    uint64_t mask = 0;

    for (int i = 0; i < DeviceChannelMap::size; ++i)
        if (deviceInputChannels[i])
            mask |= uint64_t { 1 } << i;

    inputMask.store (mask);
}

void DirectMonitor::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                      float* const* outputs, int numOutputs, int numSamples,
                                                      const juce::AudioIODeviceCallbackContext&)
{
    clearOutputs (outputs, numOutputs, numSamples);

    const auto mask = inputMask.load();

    if (mask == 0 || outputs == nullptr)
        return;

    for (int i = 0; i < DeviceChannelMap::size; ++i)
    {
        if ((mask & (uint64_t { 1 } << i)) == 0)
            continue;

        // Adding onto the cleared outputs sums the inputs: 0.2 and 0.3 give 0.5. Until the first
        // rebuild every map entry is 0, which leads any selected channel to the first buffer.
        if (auto* input = channelMap.findBuffer (i, inputs, numInputs))
            for (int out = 0; out < juce::jmin (2, numOutputs); ++out)
                if (outputs[out] != nullptr)
                    juce::FloatVectorOperations::add (outputs[out], input, numSamples);
    }
}

void DirectMonitor::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    channelMap.rebuildFromInputs (device);
}

bool isBuiltInSpeakerName (const juce::String& deviceName)
{
    if (! deviceName.containsIgnoreCase ("speaker"))
        return false;

    // The first opening and last closing bracket count, so "Speakers (A (B) C)" yields "A (B) C".
    const auto inner = deviceName.contains ("(") ? deviceName.fromFirstOccurrenceOf ("(", false, false)
                                                             .upToLastOccurrenceOf (")", false, false)
                                                 : juce::String();

    if (inner.isEmpty())
        return true;

    // The space in "idt " keeps a word such as "width" from matching.
    for (auto* maker : { "realtek", "conexant", "cirrus", "idt ", "sigmatel", "synaptics", "intel",
                         "smart sound", "sst", "high definition audio", "amd audio", "via hd" })
        if (inner.containsIgnoreCase (maker))
            return true;

    return false;
}

} // namespace qm
