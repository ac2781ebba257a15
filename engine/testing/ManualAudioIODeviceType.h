#pragma once

#include "engine/testing/ManualAudioIODevice.h"

namespace qm::eng
{

/** The device type of the manual test devices. Register it with a juce::AudioDeviceManager (before
    the manager first scans, so that no system device types are created) and drive the devices it makes
    with ManualAudioIODevice::pump. Devices can be added and unplugged while the manager runs. */
class ManualAudioIODeviceType final : public juce::AudioIODeviceType
{
public:
    static constexpr const char* name = "Manual";

    explicit ManualAudioIODeviceType (std::vector<ManualDeviceLayout> devices = { ManualDeviceLayout {} });
    ~ManualAudioIODeviceType() override;

    /** Makes a device available (replacing one of the same name) and tells the listeners. */
    void addDevice (const ManualDeviceLayout&);

    /** Makes a device disappear as if its cable were pulled: a device of that name that is running
        stops at once, the name leaves the list and the listeners (the device manager) hear of it.
        False when no such device is listed. */
    bool unplug (const juce::String& deviceName);

    /** The live device of that name made by this type, or null. */
    ManualAudioIODevice* findDevice (const juce::String& deviceName) const;

    // juce::AudioIODeviceType
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice*, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override      { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

private:
    friend class ManualAudioIODevice;
    void forgetDevice (ManualAudioIODevice*);

    std::vector<ManualDeviceLayout> layouts;
    juce::Array<ManualAudioIODevice*> liveDevices;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ManualAudioIODeviceType)
    JUCE_DECLARE_NON_COPYABLE (ManualAudioIODeviceType)
};

} // namespace qm::eng
