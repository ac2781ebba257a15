/*
 * Keeps the tracks an input feeds in the edit's value tree, and answers questions about a running
 * take from the playback context. Nothing is cached: each call looks the device's element up by
 * the input's name, then the target by its track id. Reading an edit that has neither yields an
 * invalid tree, which ends in an empty or false answer, and only adding a target creates elements.
 * The recording queries find the recorder anew each time, so two calls in a row can differ when a
 * take ends between them.
 */
#include "engine/devices/InputDeviceInstance.h"

#include "engine/core/IDs.h"
#include "engine/devices/InputDevice.h"
#include "engine/model/Edit.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/playback/TransportControl.h"

namespace qm::eng
{

InputDeviceInstance::InputDeviceInstance (Edit& e, InputDevice& d) : edit (e), owner (d)
{
}

juce::ValueTree InputDeviceInstance::getDeviceState() const
{
    return edit.state.getChildWithName (IDs::INPUTDEVICES).getChildWithProperty (IDs::name, owner.getName());
}

juce::ValueTree InputDeviceInstance::getOrCreateDeviceState (juce::UndoManager* um)
{
    if (auto existing = getDeviceState(); existing.isValid())
        return existing;

    auto devices = edit.state.getOrCreateChildWithName (IDs::INPUTDEVICES, um);
    juce::ValueTree device (IDs::INPUTDEVICE);
    // Set without undo while the element is still detached: undoing the append below takes it away
    // whole.
    device.setProperty (IDs::name, owner.getName(), nullptr);
    devices.appendChild (device, um);
    return device;
}

juce::ValueTree InputDeviceInstance::getTargetState (EditItemID id) const
{
    return getDeviceState().getChildWithProperty (IDs::targetID, id.toVar());
}

juce::Array<EditItemID> InputDeviceInstance::getTargets() const
{
    juce::Array<EditItemID> targets;

    for (const auto& target : getDeviceState())
        if (target.hasType (IDs::INPUTTARGET))
            targets.add (EditItemID::fromProperty (target, IDs::targetID));

    return targets;
}

bool InputDeviceInstance::setTarget (EditItemID id, bool moveToTrack, juce::UndoManager* um)
{
    if (! id.isValid())
        return false;

    // getTargets() returns an array of its own, so removing elements from the tree doesn't disturb
    // this loop.
    if (moveToTrack)
        for (auto other : getTargets())
            if (other != id)
                removeTarget (other, um);

    // Already a target: its armed state stays as it was, and the call still counts as a success.
    if (getTargetState (id).isValid())
        return true;

    juce::ValueTree target (IDs::INPUTTARGET);
    target.setProperty (IDs::targetID, id.toVar(), nullptr);
    target.setProperty (IDs::armed, false, nullptr);
    getOrCreateDeviceState (um).appendChild (target, um);
    return true;
}

bool InputDeviceInstance::removeTarget (EditItemID id, juce::UndoManager* um)
{
    auto target = getTargetState (id);

    if (! target.isValid())
        return false;

    // Only the target goes; the device's element stays, even with no targets left.
    target.getParent().removeChild (target, um);
    return true;
}

bool InputDeviceInstance::isRecordingEnabled (EditItemID id) const
{
    // A track that isn't a target gives an invalid tree, whose property is a void var and converts
    // to false.
    return (bool) getTargetState (id)[IDs::armed];
}

void InputDeviceInstance::setRecordingEnabled (EditItemID id, bool shouldBeEnabled)
{
    if (auto target = getTargetState (id); target.isValid())
        target.setProperty (IDs::armed, shouldBeEnabled, &edit.getUndoManager());
}

WaveRecorder* InputDeviceInstance::findRecorder (EditItemID id) const
{
    auto& transport = edit.getTransport();

    if (! transport.isRecording())
        return nullptr;

    // There may be no context even while the transport says it records, so the callers get null
    // for that too.
    auto* context = transport.getCurrentPlaybackContext();
    return context != nullptr ? context->findRecorder (owner, id) : nullptr;
}

bool InputDeviceInstance::isRecordingActive (EditItemID id) const
{
    return findRecorder (id) != nullptr;
}

juce::File InputDeviceInstance::getRecordingFile (EditItemID id) const
{
    auto* recorder = findRecorder (id);
    return recorder != nullptr ? recorder->getFile() : juce::File();
}

double InputDeviceInstance::getPunchInTime (EditItemID id) const
{
    auto* recorder = findRecorder (id);
    return recorder != nullptr ? recorder->getSetup().punchInTime : 0.0;
}

juce::int64 InputDeviceInstance::getDroppedSamples (EditItemID id) const
{
    auto* recorder = findRecorder (id);
    return recorder != nullptr ? recorder->getDroppedSamples() : 0;
}

FileError InputDeviceInstance::getWriteError (EditItemID id) const
{
    auto* recorder = findRecorder (id);
    return recorder != nullptr ? recorder->getWriteError() : FileError();
}

} // namespace qm::eng
