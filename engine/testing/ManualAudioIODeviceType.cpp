/*
 * Keeps the list of manual test devices that can be opened and builds live devices from it.
 * createDevice copies the listed layouts into a merged one for the new device, so later changes to
 * the list do not alter a device already made. liveDevices holds plain pointers, added by
 * createDevice and taken out by forgetDevice, and it is how unplug reaches devices in use.
 * addDevice and unplug finish changing the list before they tell the listeners, who may query it
 * at once.
 */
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
    // The new entry goes to the end, which can change the default: with A and B listed, adding A
    // again gives B, A, and B is now first.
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

    // Several devices can share this one as input or output. The loop ends because findDevice
    // skips unplugged devices, so markUnplugged has to set that flag.
    while (auto* device = findDevice (deviceName))
        device->markUnplugged();

    // The iterator dates from before the loop, so nothing markUnplugged sets off may change
    // layouts.
    layouts.erase (found);
    callDeviceChangeListeners();
    return true;
}

ManualAudioIODevice* ManualAudioIODeviceType::findDevice (const juce::String& deviceName) const
{
    for (auto* device : liveDevices)
        if ((device->inputDeviceName == deviceName || device->outputDeviceName == deviceName) && ! device->isUnplugged())
            return device;

    return nullptr;
}

const ManualDeviceLayout* ManualAudioIODeviceType::findLayout (const juce::String& deviceName, bool asInput) const
{
    // A layout counts only on a side where it has channels. The returned pointer goes into the
    // vector and holds until layouts changes.
    for (auto& layout : layouts)
        if (layout.name == deviceName && ! (asInput ? layout.inputNames : layout.outputNames).isEmpty())
            return &layout;

    return nullptr;
}

juce::StringArray ManualAudioIODeviceType::getDeviceNames (bool wantInputNames) const
{
    juce::StringArray names;

    for (auto& layout : layouts)
        if (! (wantInputNames ? layout.inputNames : layout.outputNames).isEmpty())
            names.add (layout.name);

    return names;
}

int ManualAudioIODeviceType::getDefaultDeviceIndex (bool forInput) const
{
    return getDeviceNames (forInput).isEmpty() ? -1 : 0;
}

int ManualAudioIODeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // Input and output may come from different layouts, so the name of the asked side is looked
    // up; a name no longer listed gives -1.
    if (auto* manual = dynamic_cast<ManualAudioIODevice*> (device))
        return getDeviceNames (asInput).indexOf (asInput ? manual->inputDeviceName : manual->outputDeviceName);

    return device != nullptr ? getDeviceNames (asInput).indexOf (device->getName()) : -1;
}

juce::AudioIODevice* ManualAudioIODeviceType::createDevice (const juce::String& outputDeviceName,
                                                            const juce::String& inputDeviceName)
{
    const auto* in = findLayout (inputDeviceName, true);
    const auto* out = findLayout (outputDeviceName, false);

    // An empty name means the side is not wanted. A name that is given but not listed there, or no
    // side at all, makes no device.
    if ((in == nullptr && inputDeviceName.isNotEmpty()) || (out == nullptr && outputDeviceName.isNotEmpty())
        || (in == nullptr && out == nullptr))
        return nullptr;

    // The output side decides the clock; the input side brings its channels and latency.
    auto layout = out != nullptr ? *out : *in;
    layout.inputNames = in != nullptr ? in->inputNames : juce::StringArray();
    layout.outputNames = out != nullptr ? out->outputNames : juce::StringArray();
    layout.inputLatencySamples = in != nullptr ? in->inputLatencySamples : 0;
    layout.outputLatencySamples = out != nullptr ? out->outputLatencySamples : 0;
    // An error set on the input layout wins over one on the output layout.
    layout.openError = in != nullptr && in->openError.isNotEmpty() ? in->openError : (out != nullptr ? out->openError : juce::String());

    if (in != nullptr && out != nullptr)
    {
        // Keeps the rates both sides offer: 44100 and 48000 against 48000 and 96000 leaves 48000.
        // Without a common rate the output's list is used.
        layout.sampleRates.removeIf ([in] (double rate) { return ! in->sampleRates.contains (rate); });

        if (layout.sampleRates.isEmpty())
            layout.sampleRates = out->sampleRates;
    }

    auto* device = new ManualAudioIODevice (layout, getTypeName(), this);
    // findDevice and getIndexOfDevice compare these names, so they are set before the device joins
    // liveDevices.
    device->inputDeviceName = inputDeviceName;
    device->outputDeviceName = outputDeviceName;
    liveDevices.add (device);
    return device;
}

void ManualAudioIODeviceType::forgetDevice (ManualAudioIODevice* device)
{
    liveDevices.removeFirstMatchingValue (device);
}

} // namespace qm::eng
