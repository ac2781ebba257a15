#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace qm::eng
{

/** An input the engine offers for recording, made from channels of the open audio device. */
class InputDevice
{
public:
    enum class MonitorMode
    {
        off = 0,
        automatic = 1      // audible through its track while the track is record-enabled for it
    };

    explicit InputDevice (const juce::String& name);
    virtual ~InputDevice() = default;

    const juce::String& getName() const noexcept        { return name; }

    /** False when its channels are not all active in the device setup (or the device is gone). */
    bool isEnabled() const noexcept                     { return enabled.load(); }

    MonitorMode getMonitorMode() const noexcept         { return monitorMode.load(); }
    void setMonitorMode (MonitorMode m) noexcept        { monitorMode = m; }

private:
    friend class DeviceManager;

    const juce::String name;
    std::atomic<bool> enabled { false };
    std::atomic<MonitorMode> monitorMode { MonitorMode::off };

    JUCE_DECLARE_NON_COPYABLE (InputDevice)
};

} // namespace qm::eng
