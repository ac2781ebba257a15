#include "engine/testing/ManualAudioIODeviceType.h"

namespace qm::eng
{

ManualAudioIODeviceType::ManualAudioIODeviceType (std::vector<ManualDeviceSpec> devices)
    : juce::AudioIODeviceType (name), specs (std::move (devices))
{
}

ManualAudioIODeviceType::~ManualAudioIODeviceType() = default;

void ManualAudioIODeviceType::addDevice (const ManualDeviceSpec& spec)
{
    specs.erase (std::remove_if (specs.begin(), specs.end(), [&] (auto& s) { return s.name == spec.name; }),
                 specs.end());
    specs.push_back (spec);
    callDeviceChangeListeners();
}

bool ManualAudioIODeviceType::unplug (const juce::String& deviceName)
{
    const auto found = std::find_if (specs.begin(), specs.end(), [&] (auto& s) { return s.name == deviceName; });

    if (found == specs.end())
        return false;

    if (auto* device = findDevice (deviceName))
        device->markUnplugged();

    specs.erase (found);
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

    for (auto& spec : specs)
        names.add (spec.name);

    return names;
}

int ManualAudioIODeviceType::getDefaultDeviceIndex (bool) const
{
    return specs.empty() ? -1 : 0;
}

int ManualAudioIODeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool) const
{
    return device != nullptr ? getDeviceNames().indexOf (device->getName()) : -1;
}

juce::AudioIODevice* ManualAudioIODeviceType::createDevice (const juce::String& outputDeviceName,
                                                            const juce::String& inputDeviceName)
{
    const auto& wanted = outputDeviceName.isNotEmpty() ? outputDeviceName : inputDeviceName;

    for (auto& spec : specs)
    {
        if (spec.name == wanted)
        {
            auto* device = new ManualAudioIODevice (spec, getTypeName(), this);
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
