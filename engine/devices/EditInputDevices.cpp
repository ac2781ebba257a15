/*
 * Pairs each wave input with one instance per edit, made the first time it is asked for and then
 * kept. The list of instances follows the inputs of the open device, and the recording check goes
 * through that list.
 */
#include "engine/devices/EditInputDevices.h"

#include "engine/core/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"

namespace qm::eng
{

EditInputDevices::EditInputDevices (Edit& e) : edit (e)
{
}

EditInputDevices::~EditInputDevices() = default;

InputDeviceInstance* EditInputDevices::getInstanceFor (InputDevice& device)
{
    // Device objects live as long as the engine, so an instance may be kept by its device.
    auto& instance = instances[&device];

    // Looking up an unknown device has just inserted an empty entry, which is filled here; later
    // calls return the same instance.
    if (instance == nullptr)
        instance = std::make_unique<InputDeviceInstance> (edit, device);

    return instance.get();
}

juce::Array<InputDeviceInstance*> EditInputDevices::getInputInstances()
{
    juce::Array<InputDeviceInstance*> result;

    for (auto* device : edit.engine.getDeviceManager().getWaveInputDevices())
        result.add (getInstanceFor (*device));

    return result;
}

bool EditInputDevices::isAnyRecordingEnabled()
{
    auto tracks = getAudioTracks (edit);

    // A target can name a track that is no longer in the edit, so an enabled one counts only if
    // its ID matches a current track.
    for (auto* instance : getInputInstances())
        for (auto id : instance->getTargets())
            if (instance->isRecordingEnabled (id))
                for (auto* t : tracks)
                    if (t->itemID == id)
                        return true;

    return false;
}

} // namespace qm::eng
