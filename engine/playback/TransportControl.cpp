/*
 * Turns play, stop, record and seek calls into commands for the playback context and keeps the
 * stored position and loop range. While the transport runs, the context's play-head counts, and
 * stop writes it back to the stored position. A recording starts only after makeRecorders has
 * opened a take file for each armed track; the context then owns the recorders until stop has
 * placed their takes. Loop values reach the context through postLoop, on a state change and again
 * before each start.
 */
#include "engine/playback/TransportControl.h"

#include "engine/core/Engine.h"
#include "engine/core/IDs.h"
#include "engine/core/ValueRules.h"
#include "engine/devices/DeviceManager.h"
#include "engine/devices/EditInputDevices.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/TempoSequence.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/playback/TakeFiles.h"
#include "engine/playback/TakePlacement.h"
#include "engine/thumbnails/RecordingThumbnailManager.h"

namespace qm::eng
{

TransportControl::TransportControl (Edit& e)
    : edit (e), state (e.state.getOrCreateChildWithName (IDs::TRANSPORT, nullptr))
{
    position.referTo (state, IDs::position, nullptr, 0.0);
    loopStart.referTo (state, IDs::loopStart, nullptr, 0.0);
    loopEnd.referTo (state, IDs::loopEnd, nullptr, 0.0);
    looping.referTo (state, IDs::looping, nullptr, false);
    state.addListener (this);
}

TransportControl::~TransportControl()
{
    // Goes before the context, so that no property change can reach postLoop while the context is
    // being destroyed.
    state.removeListener (this);
    context.reset();
}

//==============================================================================
void TransportControl::play (bool)
{
    if (playingFlag)
        return;

    ensureContextAllocated();
    auto start = valueRules::time (position.get());
    auto loop = getLoopRange();

    // With a loop of 4 to 8 s, a position of 10 starts at 4 and a position of 6 stays at 6. An
    // empty loop is ignored.
    if (looping.get() && ! loop.isEmpty() && ! loop.contains (start))
        start = loop.getStart();

    playingFlag = true;
    timeWhenStarted = start;
    postLoop();
    context->postCommand ({ EditPlaybackContext::Command::Type::play, start });
}

void TransportControl::stop (bool, bool, bool)
{
    // playingFlag stays true until the context has stopped, so stopping is what turns away a
    // nested call made in that time.
    if (! playingFlag || stopping)
        return;

    const juce::ScopedValueSetter<bool> busy (stopping, true);
    auto wasRecording = recordingFlag.load();

    // Under the callback lock: no block runs on, nor writes into a take, once this returns.
    if (context != nullptr)
        context->stopAndFinishRecording();

    // Asked of the context, since the stored position is not updated during playback.
    auto stoppedAt = context != nullptr ? context->getPosition() : valueRules::time (position.get());
    playingFlag = false;

    if (wasRecording)
    {
        listeners.call ([] (Listener& l) { l.recordingStopped(); });

        if (context != nullptr && ! context->getRecorders().empty())
        {
            // The takes get an undo step of their own, so one undo removes them (the files stay).
            auto& um = edit.getUndoManager();
            um.beginNewTransaction ("Record");
            takePlacement::placeTakes (edit, context->getRecorders());
            // Closes the Record step, so that later edits do not join it.
            um.beginNewTransaction();
            context->clearRecorders();
        }
    }

    // Cleared only once the takes are placed: a listener that calls record() during the stop gets
    // true at its first test and starts nothing.
    recordingFlag = false;
    position = stoppedAt;
}

// Whatever can refuse comes before the flags are set, so false means that no recording runs.
// Without an armed input it refuses before the stop, and running playback goes on; a later refusal
// leaves the transport stopped.
bool TransportControl::record (bool, bool allowRecordingIfNoInputsActive)
{
    if (recordingFlag)
        return true;

    recordFailure.reset();

    if (! allowRecordingIfNoInputsActive && ! edit.getEditInputDevices().isAnyRecordingEnabled())
        return false;

    // Must come before start is worked out: stop stores the play-head, so a recording begun during
    // playback without a loop starts where playback halted.
    if (playingFlag)
        stop (false, false);

    auto loop = getLoopRange();
    // Unlike play, a looped recording starts at the loop start even when the position lies inside
    // the loop.
    auto start = looping.get() && ! loop.isEmpty() ? loop.getStart() : valueRules::time (position.get());
    auto mode = (int) edit.engine.getPropertyStorage().getProperty (SettingID::countInMode, 0);

    ensureContextAllocated();
    auto recorders = makeRecorders (start);

    // An empty list without a failure means no device, no sample rate or no enabled wave input
    // armed for a track.
    if (recordFailure.has_value() || (recorders.empty() && ! allowRecordingIfNoInputsActive))
        return false;

    position = start;
    playingFlag = recordingFlag = true;
    timeWhenStarted = start;
    postLoop();
    EditPlaybackContext::Command command;
    command.type = EditPlaybackContext::Command::Type::record;
    // In 4/4 at 120 bpm, mode 1 and a start of 10 s give a time of 8 and a recordStart of 10. A
    // start of 0 gives a time of -2.
    command.time = start - getCountInSeconds (mode, start);
    command.recordStart = start;
    context->startRecording (std::move (recorders), command);
    return true;
}

// Needs an allocated context, whose sample rate and latency it reads. An empty result can also
// mean failure, which recordFailure tells apart.
std::vector<std::unique_ptr<WaveRecorder>> TransportControl::makeRecorders (double start)
{
    auto& devices = edit.engine.getDeviceManager();
    auto* device = devices.deviceManager.getCurrentAudioDevice();
    auto rate = context->getSampleRate();
    std::vector<std::unique_ptr<WaveRecorder>> recorders;

    if (device == nullptr || rate <= 0.0)
        return recorders;

    // What a take needs to land where it was sung: the device's round trip, the graph's latency
    // and the input's own adjustment, fixed now for the whole take.
    auto roundTrip = (double) (device->getInputLatencyInSamples() + device->getOutputLatencyInSamples());
    auto graphLatency = (double) context->getLatencySamples();
    auto loop = getLoopRange();
    auto loopRecording = looping.get() && ! loop.isEmpty();
    // The loop range doubles as the punch range, so punch applies only when the loop itself is not
    // being recorded.
    auto punch = ! loopRecording && edit.recordingPunchInOut.get() && ! loop.isEmpty();
    auto pattern = edit.engine.getEngineBehaviour().recordingFilePattern();
    juce::Array<juce::File> claimed;

    for (auto* instance : edit.getEditInputDevices().getInputInstances())
    {
        auto* input = dynamic_cast<WaveInputDevice*> (&instance->owner);

        if (input == nullptr || ! input->isEnabled())
            continue;

        for (auto* track : getAudioTracks (edit))
        {
            if (! instance->isRecordingEnabled (track->itemID) || ! instance->getTargets().contains (track->itemID))
                continue;

            WaveRecorder::Setup setup;
            setup.input = input;
            setup.track = track->itemID;
            setup.sampleRate = rate;
            // At 48000 Hz, a round trip of 960 samples, a graph latency of 240 and an adjustment
            // of 5 ms give 0.025 + 0.005 = 0.03 s.
            setup.shift = (roundTrip + graphLatency) / rate + input->getRecordAdjustmentMs() / 1000.0;
            setup.file = takeFiles::nextTakeFile (edit, pattern, track->getName(), claimed);
            setup.peaks = edit.engine.getRecordingThumbnailManager().startRecording (setup.file, rate);

            if (punch)
            {
                // The window opens later by the shift, so that the file's first sample belongs to
                // the loop start. A loop of 4 to 8 s with a shift of 0.03 s at 48000 Hz keeps
                // samples 193440 up to 385440.
                setup.windowStart = (juce::int64) std::llround ((loop.getStart() + setup.shift) * rate);
                setup.windowEnd = setup.windowStart + (juce::int64) std::llround (loop.getLength() * rate);
                setup.punchInTime = loop.getStart();
            }
            else
            {
                // Here the window opens at the start itself and has no end, so the first sample
                // belongs earlier on the timeline: a start of 10 s with a shift of 0.03 s gives
                // 9.97.
                setup.windowStart = (juce::int64) std::llround (start * rate);
                setup.punchInTime = start - setup.shift;
            }

            if (loopRecording)
            {
                setup.loopStart = (juce::int64) std::llround (loop.getStart() * rate);
                setup.loopEnd = (juce::int64) std::llround (loop.getEnd() * rate);
            }

            auto recorder = std::make_unique<WaveRecorder> (setup);
            // Listed before the open test, so that the cleanup also covers the file that failed to
            // open.
            claimed.add (setup.file);

            if (! recorder->isOpen())
            {
                // A take that would leave out an armed track starts nothing: the singer hears of it
                // before singing, not after.
                recordFailure = RecordFailure { track->itemID, recorder->getWriteError() };
                // Not in the list yet, so it is closed here before its file is deleted, and after
                // its error has been read.
                recorder.reset();
                discardRecorders (recorders, claimed);
                return {};
            }

            recorders.push_back (std::move (recorder));
        }
    }

    return recorders;
}

void TransportControl::discardRecorders (std::vector<std::unique_ptr<WaveRecorder>>& recorders, const juce::Array<juce::File>& files)
{
    recorders.clear();  // each closes its file

    // The names were free before these were made, so each file is one of ours that holds no sample.
    for (const auto& file : files)
    {
        edit.engine.getRecordingThumbnailManager().stopRecording (file);
        file.deleteFile();
    }
}

bool TransportControl::isCountingIn() const
{
    // A loop wrap returns the play-head to the loop start, which equals timeWhenStarted in a
    // looped recording, so the strict comparison stays false there.
    return recordingFlag && getPosition() < timeWhenStarted;
}

double TransportControl::getCountInSeconds (int mode, double time) const
{
    auto& tempo = edit.getTempoSequence();
    auto beatSeconds = 60.0 / tempo.getTempoAt (time).getBpm();
    auto beatsPerBar = (double) tempo.getTimeSigAt (time).getNumerator();

    // In 3/4 at 120 bpm a beat lasts 0.5 s, so modes 1 to 4 give 1.5, 3, 1 and 0.5 s. Other modes
    // give no count-in.
    switch (mode)
    {
        case 1:  return beatsPerBar * beatSeconds;
        case 2:  return 2.0 * beatsPerBar * beatSeconds;
        case 3:  return 2.0 * beatSeconds;
        case 4:  return beatSeconds;
        default: return 0.0;
    }
}

//==============================================================================
double TransportControl::getPosition() const
{
    return playingFlag && context != nullptr ? context->getPosition() : valueRules::time (position.get());
}

void TransportControl::setPosition (double newPosition)
{
    newPosition = valueRules::time (newPosition);

    if (playingFlag && context != nullptr)
    {
        // The stored position is left alone here, as stop will overwrite it with the play-head.
        context->postCommand ({ EditPlaybackContext::Command::Type::seek, newPosition });
        return;
    }

    position = newPosition;

    // An idle context is told too, so that its play-head matches the stored position.
    if (context != nullptr)
        context->postCommand ({ EditPlaybackContext::Command::Type::seek, newPosition });
}

TimeRange TransportControl::getLoopRange() const
{
    auto start = valueRules::time (loopStart.get());
    // An end before the start is raised to it: 8 and 5 give an empty range at 8, which play and
    // record treat as no loop.
    return { start, juce::jmax (start, valueRules::time (loopEnd.get())) };
}

void TransportControl::setLoopRange (TimeRange range)
{
    loopStart = valueRules::time (range.getStart());
    loopEnd = valueRules::time (range.getEnd());
}

void TransportControl::postLoop()
{
    // Nothing is lost without a context, because ensureContextAllocated posts the loop when it
    // makes one.
    if (context == nullptr)
        return;

    EditPlaybackContext::Command command;
    command.type = EditPlaybackContext::Command::Type::setLoop;
    auto loop = getLoopRange();
    command.loopStart = loop.getStart();
    command.loopEnd = loop.getEnd();
    command.looping = looping.get();
    context->postCommand (command);
}

void TransportControl::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The listener also hears changes in child trees, hence the test on the tree. Position is left
    // out, since setPosition sends its own seek.
    if (tree == state && (property == IDs::loopStart || property == IDs::loopEnd || property == IDs::looping))
        postLoop();
}

//==============================================================================
void TransportControl::ensureContextAllocated (bool alwaysReallocate)
{
    if (context == nullptr)
    {
        context = std::make_unique<EditPlaybackContext> (*this);
        // A new context knows neither the loop nor the position, so both are sent at once.
        postLoop();
        context->postCommand ({ EditPlaybackContext::Command::Type::seek, valueRules::time (position.get()) });
        return;
    }

    if (alwaysReallocate)
        context->rebuildGraph();
}

void TransportControl::freePlaybackContext()
{
    // Must come before the reset: stop needs the context to finish the takes, place them and read
    // the last position.
    stop (false, false);
    context.reset();
}

} // namespace qm::eng
