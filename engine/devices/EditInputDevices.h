#pragma once

#include "engine/devices/InputDeviceInstance.h"

#include <juce_events/juce_events.h>

#include <map>

namespace qm::eng
{

class Edit;
class InputDevice;

/** The instances of the engine's wave inputs for one edit, in the device manager's order. */
class EditInputDevices
{
public:
    explicit EditInputDevices (Edit&);
    ~EditInputDevices();

    Edit& edit;

    juce::Array<InputDeviceInstance*> getInputInstances();
    InputDeviceInstance* getInstanceFor (InputDevice&);

    /** True when an input is record-enabled for a track that exists. */
    bool isAnyRecordingEnabled();

private:
    std::map<const InputDevice*, std::unique_ptr<InputDeviceInstance>> instances;

    JUCE_DECLARE_NON_COPYABLE (EditInputDevices)
};

} // namespace qm::eng
