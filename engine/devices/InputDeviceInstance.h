#pragma once

#include "engine/core/EditItemID.h"
#include "engine/core/FileError.h"

#include <juce_data_structures/juce_data_structures.h>

namespace qm::eng
{

class Edit;
class InputDevice;
class WaveRecorder;

/** An input as one edit uses it: the tracks it feeds and whether each is record-enabled, kept in the
    edit's INPUTDEVICES element (INPUTDEVICE name / INPUTTARGET targetID armed). Exists whether or not
    the edit's playback is allocated. */
class InputDeviceInstance
{
public:
    InputDeviceInstance (Edit&, InputDevice&);

    Edit& edit;
    InputDevice& owner;

    juce::Array<EditItemID> getTargets() const;
    /** Adds a target track (moveToTrack: it becomes the only one). */
    bool setTarget (EditItemID, bool moveToTrack, juce::UndoManager*);
    bool removeTarget (EditItemID, juce::UndoManager*);

    bool isRecordingEnabled (EditItemID) const;
    /** Through the edit's undo manager; only for a target. */
    void setRecordingEnabled (EditItemID, bool);

    /** True while the transport records this input onto the track (also during recordingStopped). */
    bool isRecordingActive (EditItemID) const;
    /** The file being recorded onto the track, none while nothing records. */
    juce::File getRecordingFile (EditItemID) const;
    /** The timeline time of the recording's first sample (the record start or punch-in, moved
        earlier by the latencies it makes up for); 0 while nothing records. */
    double getPunchInTime (EditItemID) const;
    /** Samples of the take lost because the disk fell behind (they are silence in the file). */
    juce::int64 getDroppedSamples (EditItemID) const;
    /** Why the recording's file refused a write, as the system said; none while it takes them all. */
    FileError getWriteError (EditItemID) const;

private:
    WaveRecorder* findRecorder (EditItemID) const;
    juce::ValueTree getDeviceState() const;
    juce::ValueTree getOrCreateDeviceState (juce::UndoManager*);
    juce::ValueTree getTargetState (EditItemID) const;
};

} // namespace qm::eng
