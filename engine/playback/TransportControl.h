#pragma once

#include "engine/core/TimeRange.h"
#include "engine/playback/WaveRecorder.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace qm::eng
{

class Edit;
class EditPlaybackContext;

/** Play, stop, record and the play-head of an edit. Position, loop range, looping and the punch flag
    live in the edit's TRANSPORT element, written without the undo manager and never while playing. */
class TransportControl : private juce::ValueTree::Listener
{
public:
    explicit TransportControl (Edit&);
    ~TransportControl() override;

    Edit& edit;
    juce::ValueTree state;      // TRANSPORT

    struct Listener
    {
        virtual ~Listener() = default;
        /** Called during stop (or the engine's own stop) when a recording ran. */
        virtual void recordingStopped() {}
    };

    void addListener (Listener* l)              { listeners.add (l); }
    void removeListener (Listener* l)           { listeners.remove (l); }

    /** Starts at the position (at the loop start when looping from outside the loop). */
    void play (bool justSendMMCIfEnabled);
    /** With a recording: the takes are finished, the listeners hear recordingStopped (while the inputs
        still name their files), then the takes become clips in an undo step "Record". Works inside a
        device-manager call on the message thread. */
    void stop (bool discardRecordings, bool clearDevices, bool canSendMMCStop = true);
    /** Refused (false) without a record-enabled input on an existing track unless allowed, and when a
        take file could not be made: then nothing starts, no take file is left and getRecordFailure
        says why. Every enabled wave input record-enabled for an existing track records
        into a take file named by the engine's pattern. Starts the count-in before the record start,
        which getTimeWhenStarted gives; takes keep what comes from the record start on (with punch on
        and no looping: only the loop range). Looping: one take per pass under the clip's TAKES. */
    bool record (bool showMessage, bool allowRecordingIfNoInputsActive);

    /** Why the last record() started nothing because a take file could not be made: the track it was
        for and the system's cause. Cleared by the next record(). */
    struct RecordFailure
    {
        EditItemID track;
        FileError error;
    };
    const std::optional<RecordFailure>& getRecordFailure() const noexcept   { return recordFailure; }

    /** Any thread may ask. */
    bool isPlaying() const noexcept             { return playingFlag.load(); }
    bool isRecording() const noexcept           { return recordingFlag.load(); }
    /** While recording: the play-head has not yet reached the record start. */
    bool isCountingIn() const;
    double getTimeWhenStarted() const noexcept  { return timeWhenStarted; }

    double getPosition() const;
    /** While playing: a seek (plug-ins reset). */
    void setPosition (double);

    TimeRange getLoopRange() const;
    void setLoopRange (TimeRange);
    juce::CachedValue<bool> looping;

    /** Allocates the edit's playback (or rebuilds its graph when asked), so plug-in latencies are known. */
    void ensureContextAllocated (bool alwaysReallocate = false);
    /** Stops and frees the playback. */
    void freePlaybackContext();
    bool isPlayContextActive() const noexcept   { return context != nullptr; }
    EditPlaybackContext* getCurrentPlaybackContext() const noexcept     { return context.get(); }

    /** The count-in before a recording in seconds for a count-in mode (0 none, 1 one bar, 2 two bars,
        3 two beats, 4 one beat) at the tempo at a time. */
    double getCountInSeconds (int mode, double time) const;

private:
    void postLoop();
    std::vector<std::unique_ptr<WaveRecorder>> makeRecorders (double start);
    void discardRecorders (std::vector<std::unique_ptr<WaveRecorder>>&, const juce::Array<juce::File>&);
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    juce::CachedValue<double> position, loopStart, loopEnd;
    std::unique_ptr<EditPlaybackContext> context;
    juce::ListenerList<Listener> listeners;
    std::atomic<bool> playingFlag { false }, recordingFlag { false };
    double timeWhenStarted = 0.0;
    bool stopping = false;
    std::optional<RecordFailure> recordFailure;

    JUCE_DECLARE_NON_COPYABLE (TransportControl)
};

} // namespace qm::eng
