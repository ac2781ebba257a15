#pragma once

#include "engine/testing/ManualAudioIODeviceType.h"

namespace qm::eng::manualDevice
{

/** Registers a ManualAudioIODeviceType with the manager when it has none (or adds the layout to the one
    it has), selects it and opens the device with every channel active at the given rate and block
    size. Returns the manager's error, empty on success. */
juce::String open (juce::AudioDeviceManager&, const ManualDeviceLayout& = {}, double sampleRate = 48000.0,
                   int blockSize = 480);

/** Opens listed devices of the manager's manual type as input and output (either name may be empty)
    with all their channels. Returns the manager's error, empty on success. */
juce::String open (juce::AudioDeviceManager&, const juce::String& inputDevice, const juce::String& outputDevice,
                   double sampleRate = 48000.0, int blockSize = 480);

/** The manager's manual device type, or null. */
ManualAudioIODeviceType* typeOf (juce::AudioDeviceManager&);

/** The manager's current device when it is a manual one, or null. */
ManualAudioIODevice* current (juce::AudioDeviceManager&);

/** Pumps blocks through the manager's current manual device on the calling thread; false when there
    is no running manual device. */
bool pump (juce::AudioDeviceManager&, int numBlocks);

} // namespace qm::eng::manualDevice
