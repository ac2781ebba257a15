/*
 * Opens manual test devices through a juce::AudioDeviceManager and pumps blocks through the one it
 * has open. Both open functions end in openListed, which makes the manual type current before it
 * applies the setup, because the manager looks device names up in its current type. The layout
 * version registers or extends the type first, while the version taking names needs it to be there
 * already.
 */
#include "engine/testing/ManualDevicePump.h"

namespace qm::eng::manualDevice
{

ManualAudioIODeviceType* typeOf (juce::AudioDeviceManager& manager)
{
    // A manager without any type would create the system's types on the first scan.
    if (manager.getCurrentDeviceTypeObject() == nullptr)
        return nullptr;

    for (auto* type : manager.getAvailableDeviceTypes())
        if (auto* manual = dynamic_cast<ManualAudioIODeviceType*> (type))
            return manual;

    return nullptr;
}

namespace
{
    juce::String openListed (juce::AudioDeviceManager& manager, const juce::String& input, int numInputs,
                             const juce::String& output, int numOutputs, double sampleRate, int blockSize)
    {
        // Switching types with a device open makes JUCE wait 1.5 s for the old driver.
        if (manager.getCurrentDeviceTypeObject() != typeOf (manager))
        {
            manager.closeAudioDevice();
            manager.setCurrentAudioDeviceType (ManualAudioIODeviceType::name, true);
        }

        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = input;
        setup.outputDeviceName = output;
        setup.sampleRate = sampleRate;
        setup.bufferSize = blockSize;
        // With these flags off the manager takes the channel masks below instead of its own
        // default channels.
        setup.useDefaultInputChannels = false;
        setup.useDefaultOutputChannels = false;
        // Two inputs set bits 0 and 1; an empty name leaves the mask empty.
        setup.inputChannels.setRange (0, input.isNotEmpty() ? numInputs : 0, true);
        setup.outputChannels.setRange (0, output.isNotEmpty() ? numOutputs : 0, true);
        return manager.setAudioDeviceSetup (setup, true);
    }
}

juce::String open (juce::AudioDeviceManager& manager, const ManualDeviceLayout& layout, double sampleRate, int blockSize)
{
    // An existing type is reused, so repeated calls replace a layout of the same name instead of
    // registering a second type.
    if (auto* type = typeOf (manager))
        type->addDevice (layout);
    else
        manager.addAudioDeviceType (std::make_unique<ManualAudioIODeviceType> (std::vector<ManualDeviceLayout> { layout }));

    // The type does not list a layout on a side without channels, so that side is passed as an
    // empty name.
    return openListed (manager, layout.inputNames.isEmpty() ? juce::String() : layout.name, layout.inputNames.size(),
                       layout.outputNames.isEmpty() ? juce::String() : layout.name, layout.outputNames.size(),
                       sampleRate, blockSize);
}

juce::String open (juce::AudioDeviceManager& manager, const juce::String& inputDevice, const juce::String& outputDevice,
                   double sampleRate, int blockSize)
{
    if (typeOf (manager) == nullptr)
        return "No manual device type";

    // More channels than any device has: each device keeps the ones it offers.
    constexpr int everyChannel = 256;
    return openListed (manager, inputDevice, everyChannel, outputDevice, everyChannel, sampleRate, blockSize);
}

ManualAudioIODevice* current (juce::AudioDeviceManager& manager)
{
    // The cast gives null both for no open device and for a device of another type.
    return dynamic_cast<ManualAudioIODevice*> (manager.getCurrentAudioDevice());
}

bool pump (juce::AudioDeviceManager& manager, int numBlocks)
{
    auto* device = current (manager);
    return device != nullptr && device->pump (numBlocks);
}

} // namespace qm::eng::manualDevice
