#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace qm
{
/** Watches the device manager's changes for devices that were unplugged and devices that came back.
    A loss remembers the input and output that were in use; when a missing device is available
    again it is offered back in the role it had. A device that stops working while it is still the
    manager's (it is no longer open: a JACK server that stopped) counts as lost, even when a device of
    the same name is listed again by then.

    While a device is missing it looks again every second: a JACK server, or a device whose driver
    announces nothing, comes back without a change message. Message thread only. */
class DeviceWatcher final : private juce::ChangeListener,
                            private juce::Timer
{
public:
    struct Roles
    {
        juce::String input, output;
        bool operator== (const Roles&) const = default;
    };

    /** The back function is given the roles to switch back to, which may be in use already (opened
        again another way), and answers whether it is done with them: false when it tried and failed
        to switch, and they stay missing to be offered again. */
    DeviceWatcher (juce::AudioDeviceManager&,
                   std::function<void (const juce::String& lostNames)> onDevicesLost,
                   std::function<bool (const Roles& switchBackTo)> onDevicesBack);
    ~DeviceWatcher() override;

    /** The input and output device names of the open device's setup; both empty with none open,
        or with one that has stopped working. */
    Roles currentRoles() const;
    /** Every input then every output device name of the current type, after a rescan. */
    juce::StringArray availableNames() const;

    /** The period of the look for missing devices in ms; 0 while none is missing. */
    int getLookIntervalForTesting() const noexcept      { return getTimerInterval(); }

    static constexpr int lookIntervalMs = 1000;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override     { check(); }
    void timerCallback() override                                       { retryDue = true; check(); }
    void check();

    juce::AudioDeviceManager& manager;
    std::function<void (const juce::String&)> onDevicesLost;
    std::function<bool (const Roles&)> onDevicesBack;
    Roles current, wanted;
    juce::StringArray missing;
    bool retryDue = true;   // a failed switch is tried again at the next look, not at the change it made

    JUCE_DECLARE_NON_COPYABLE (DeviceWatcher)
};
} // namespace qm
