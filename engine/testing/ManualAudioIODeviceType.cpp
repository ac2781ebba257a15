#include "engine/testing/ManualAudioIODeviceType.h"

namespace qm::eng
{

ManualAudioIODeviceType::ManualAudioIODeviceType (std::vector<ManualDeviceLayout> devices)
    : juce::AudioIODeviceType (name), layouts (std::move (devices))
{
}

ManualAudioIODeviceType::~ManualAudioIODeviceType() = default;

void ManualAudioIODeviceType::addDevice (const ManualDeviceLayout& layout)
{
    layouts.erase (std::remove_if (layouts.begin(), layouts.end(), [&] (auto& s) { return s.name == layout.name; }),
                 layouts.end());
    layouts.push_back (layout);
    callDeviceChangeListeners();
}

bool ManualAudioIODeviceType::unplug (const juce::String& deviceName)
{
    const auto found = std::find_if (layouts.begin(), layouts.end(), [&] (auto& s) { return s.name == deviceName; });

    if (found == layouts.end())
        return false;

    if (auto* device = findDevice (deviceName))
        device->markUnplugged();

    layouts.erase (found);
    callDeviceChangeListeners();
    return true;
}

ManualAudioIODevice* ManualAudioIODeviceType::findDevice (const juce::String& deviceName) const
{
    for (auto* device : liveDevices)
        if (device->getName() == deviceName && ! device->isUnplugged())
            return device;

    return nullptr;
}

juce::StringArray ManualAudioIODeviceType::getDeviceNames (bool) const
{
    juce::StringArray names;

    for (auto& layout : layouts)
        names.add (layout.name);

    return names;
}

int ManualAudioIODeviceType::getDefaultDeviceIndex (bool) const
{
    return layouts.empty() ? -1 : 0;
}

int ManualAudioIODeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool) const
{
    return device != nullptr ? getDeviceNames().indexOf (device->getName()) : -1;
}

juce::AudioIODevice* ManualAudioIODeviceType::createDevice (const juce::String& outputDeviceName,
                                                            const juce::String& inputDeviceName)
{
    const auto& wanted = outputDeviceName.isNotEmpty() ? outputDeviceName : inputDeviceName;

    for (auto& layout : layouts)
    {
        if (layout.name == wanted)
        {
            auto* device = new ManualAudioIODevice (layout, getTypeName(), this);
            liveDevices.add (device);
            return device;
        }
    }

    return nullptr;
}

void ManualAudioIODeviceType::forgetDevice (ManualAudioIODevice* device)
{
    liveDevices.removeFirstMatchingValue (device);
}

} // namespace qm::eng
