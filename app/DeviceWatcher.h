#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace qm
{
/** Watches the device manager's changes for devices that were unplugged and devices that came back.
    A loss remembers the input and output that were in use; when a missing device is available
    again it is offered back in the role it had. Message thread only. */
class DeviceWatcher final : private juce::ChangeListener
{
public:
    struct Roles
    {
        juce::String input, output;
        bool operator== (const Roles&) const = default;
    };

    DeviceWatcher (juce::AudioDeviceManager&,
                   std::function<void (const juce::String& lostNames)> onDevicesLost,
                   std::function<void (const Roles& switchBackTo)> onDevicesBack);
    ~DeviceWatcher() override;

    /** The input and output device names of the open device's setup; both empty with none open. */
    Roles currentRoles() const;
    /** Every input then every output device name of the current type, after a rescan. */
    juce::StringArray availableNames() const;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::AudioDeviceManager& manager;
    std::function<void (const juce::String&)> onDevicesLost;
    std::function<void (const Roles&)> onDevicesBack;
    Roles current, wanted;
    juce::StringArray missing;

    JUCE_DECLARE_NON_COPYABLE (DeviceWatcher)
};
} // namespace qm
