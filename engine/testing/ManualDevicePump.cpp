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

juce::String open (juce::AudioDeviceManager& manager, const ManualDeviceLayout& layout, double sampleRate, int blockSize)
{
    auto* type = typeOf (manager);

    if (type != nullptr)
    {
        type->addDevice (layout);
    }
    else
    {
        manager.addAudioDeviceType (std::make_unique<ManualAudioIODeviceType> (std::vector<ManualDeviceLayout> { layout }));
        type = typeOf (manager);
    }

    // Switching types with a device open makes JUCE wait 1.5 s for the old driver.
    if (manager.getCurrentDeviceTypeObject() != type)
    {
        manager.closeAudioDevice();
        manager.setCurrentAudioDeviceType (ManualAudioIODeviceType::name, true);
    }

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = layout.name;
    setup.inputDeviceName = layout.name;
    setup.sampleRate = sampleRate;
    setup.bufferSize = blockSize;
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    setup.inputChannels.setRange (0, layout.inputNames.size(), true);
    setup.outputChannels.setRange (0, layout.outputNames.size(), true);
    return manager.setAudioDeviceSetup (setup, true);
}

ManualAudioIODevice* current (juce::AudioDeviceManager& manager)
{
    return dynamic_cast<ManualAudioIODevice*> (manager.getCurrentAudioDevice());
}

bool pump (juce::AudioDeviceManager& manager, int numBlocks)
{
    auto* device = current (manager);
    return device != nullptr && device->pump (numBlocks);
}

} // namespace qm::eng::manualDevice
