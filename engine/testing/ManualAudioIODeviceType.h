#pragma once

#include "engine/testing/ManualAudioIODevice.h"

namespace qm::eng
{

/** The device type of the manual test devices. Register it with a juce::AudioDeviceManager (before
    the manager first scans, so that no system device types are created) and drive the devices it makes
    with ManualAudioIODevice::pump. Devices can be added and unplugged while the manager runs.

    Inputs and outputs are listed apart, as on systems where a microphone and speakers are separate
    devices: a layout with input channels is an input device, one with output channels an output device
    (a layout with both is listed as both). The device made for an input and an output of different
    layouts has the input layout's inputs and the output layout's outputs. */
class ManualAudioIODeviceType final : public juce::AudioIODeviceType
{
public:
    static constexpr const char* name = "Manual";

    explicit ManualAudioIODeviceType (std::vector<ManualDeviceLayout> devices = { ManualDeviceLayout {} });
    ~ManualAudioIODeviceType() override;

    /** Makes a device available (replacing one of the same name) and tells the listeners. */
    void addDevice (const ManualDeviceLayout&);

    /** Makes a device disappear as if its cable were pulled: every running device that uses it as
        input or output stops at once, the name leaves the lists and the listeners (the device manager)
        hear of it. False when no such device is listed. */
    bool unplug (const juce::String& deviceName);

    /** The live device made by this type that uses the named device as input or output, or null. */
    ManualAudioIODevice* findDevice (const juce::String& deviceName) const;

    // juce::AudioIODeviceType
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice*, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override      { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

private:
    friend class ManualAudioIODevice;
    void forgetDevice (ManualAudioIODevice*);
    const ManualDeviceLayout* findLayout (const juce::String& deviceName, bool asInput) const;

    std::vector<ManualDeviceLayout> layouts;
    juce::Array<ManualAudioIODevice*> liveDevices;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ManualAudioIODeviceType)
    JUCE_DECLARE_NON_COPYABLE (ManualAudioIODeviceType)
};

} // namespace qm::eng
