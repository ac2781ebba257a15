/*
 * Runs one edit's live playback across the message thread and the audio thread. The message thread
 * builds graphs, queues commands and owns the takes; processBlock applies the queued commands,
 * adopts a waiting graph, then renders in chunks that stop exactly at the loop end. A change in
 * the edit's tree only triggers an async update, so a burst of changes costs one rebuild. The
 * play-head and the list of capturing takes belong to the audio thread, and the message thread
 * touches them only under the callback lock. Replaced graphs travel back through a FIFO and are
 * deleted in timerCallback.
 */
#include "engine/playback/EditPlaybackContext.h"

#include "engine/core/Engine.h"
#include "engine/core/IDs.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/Edit.h"
#include "engine/devices/WaveInputDevice.h"
#include "engine/playback/GraphBuilder.h"
#include "engine/playback/RecorderThread.h"
#include "engine/thumbnails/RecordingThumbnailManager.h"
#include "engine/playback/TransportControl.h"

namespace qm::eng
{

namespace
{
    constexpr double fallbackRate = 48000.0;
    constexpr int fallbackBlockSize = 512;
    constexpr int retireIntervalMs = 50, idleRetireIntervalMs = 1000;
}

// The rate starts at 0, so this first build counts as a change of setup. Building before
// addContext means a graph is already waiting when the first block asks for one.
EditPlaybackContext::EditPlaybackContext (TransportControl& t)
    : edit (t.edit), transport (t), editState (t.edit.state),
      readers (t.edit.engine.getAudioFileManager().formatManager, ReaderPool::Mode::buffering)
{
    rebuildGraph();
    editState.addListener (this);
    edit.engine.getDeviceManager().addContext (*this);
}

EditPlaybackContext::~EditPlaybackContext()
{
    // The order matters: the takes leave the capture list before they are destroyed, and the
    // context leaves the device manager before its graphs are deleted.
    stopAndFinishRecording();
    clearRecorders();
    edit.engine.getDeviceManager().removeContext (*this);
    editState.removeListener (this);
    stopTimer();
    cancelPendingUpdate();

    // Nothing calls processBlock any more: everything the audio thread owned comes back here.
    timerCallback();
    // Each temporary takes over a raw pointer and deletes its graph at the end of the statement;
    // null is fine.
    std::unique_ptr<PlaybackGraph> (pendingGraph.exchange (nullptr));
    std::unique_ptr<PlaybackGraph> (std::exchange (currentGraph, nullptr));
}

//==============================================================================
void EditPlaybackContext::rebuildGraph()
{
    auto& devices = edit.engine.getDeviceManager();
    GraphBuilder::Options options;
    options.sampleRate = devices.getSampleRate() > 0.0 ? devices.getSampleRate() : fallbackRate;
    options.blockSize = devices.getBlockSize() > 0 ? devices.getBlockSize() : fallbackBlockSize;
    options.isLive = true;

    // A plug-in initialised for another rate or block size must not be processing meanwhile.
    auto setupChanges = options.sampleRate != rate.load() || options.blockSize != currentBlockSize;
    // A render may already hold the context suspended. Then this rebuild neither sets nor lifts
    // the flag, and resume() stays the one to lift it.
    auto wasSuspended = suspended.load();

    if (setupChanges && ! wasSuspended)
        withCallbackLocked ([this] { suspended = true; });

    auto graph = GraphBuilder::build (edit, options, readers);
    latency = graph->getLatencySamples();
    rate = options.sampleRate;
    currentBlockSize = options.blockSize;
    publishGraph (std::move (graph));
    readers.purgeUnused();

    // The new graph is already published, so the first block after this can adopt it before it
    // renders.
    if (setupChanges && ! wasSuspended)
        withCallbackLocked ([this] { suspended = false; });
}

void EditPlaybackContext::deviceChanged()
{
    auto& devices = edit.engine.getDeviceManager();

    auto* device = devices.deviceManager.getCurrentAudioDevice();
    // With no takes this is false. One lost or disabled input is enough to stop the whole
    // recording.
    auto inputGone = std::any_of (recorders.begin(), recorders.end(), [&] (const auto& r)
    {
        auto* input = r->getSetup().input;
        return ! input->isEnabled() || ! devices.getWaveInputDevices().contains (input);
    });

    // This must come before rebuildGraph, which overwrites the rate and block size compared here.
    if (transport.isRecording()
         && (devices.getSampleRate() != rate.load() || devices.getBlockSize() != currentBlockSize || inputGone
              || device == nullptr || device->getName() != recordingDevice))
        transport.stop (false, false);

    rebuildGraph();
}

void EditPlaybackContext::deviceStopped()
{
    if (transport.isRecording())
        transport.stop (false, false);
}

void EditPlaybackContext::suspend()
{
    withCallbackLocked ([this] { suspended = true; });
}

void EditPlaybackContext::resume()
{
    // The rebuild runs while still suspended, so plug-ins are initialised with no block using
    // them. Reset and release then happen under one lock, and the next block sees both.
    rebuildGraph();
    withCallbackLocked ([this]
    {
        resetPending = true;
        suspended = false;
    });
}

// Ownership passes to the atomic pointer. If it still held an older graph, that one dies here and
// the count stays put, since one adoption will cover both: three graphs published between two
// blocks raise the count by 1, just as the audio thread adopts once.
void EditPlaybackContext::publishGraph (std::unique_ptr<PlaybackGraph> graph)
{
    // A graph the audio thread never took is simply replaced.
    if (std::unique_ptr<PlaybackGraph> (pendingGraph.exchange (graph.release())) == nullptr)
        ++graphsHandedOver;

    // The timer runs only while a graph the audio thread gave back may still be waiting.
    if (! isTimerRunning())
        startTimer (retireIntervalMs);
}

void EditPlaybackContext::withCallbackLocked (const std::function<void()>& fn)
{
    edit.engine.getDeviceManager().withCallbackLocked (fn);
}

//==============================================================================
void EditPlaybackContext::startRecording (std::vector<std::unique_ptr<WaveRecorder>> takes, const Command& command)
{
    jassert (takes.size() <= (size_t) maxRecorders);
    recorders = std::move (takes);

    // Kept for deviceChanged, which stops the recording when the current device has another name.
    if (auto* device = edit.engine.getDeviceManager().deviceManager.getCurrentAudioDevice())
        recordingDevice = device->getName();

    // Takes join the recorder thread before the capture list names them; stopAndFinishRecording
    // undoes the two steps in reverse.
    for (auto& r : recorders)
        edit.engine.getDeviceManager().getRecorderThread().add (*r);

    postCommand (command);
    withCallbackLocked ([this]
    {
        // The list is emptied and refilled under the lock, so a block never sees it half built.
        numCapturing = 0;

        for (auto& r : recorders)
            if (numCapturing < maxRecorders)
                capturing[(size_t) numCapturing++] = r.get();

        // Whatever is still queued takes effect under the same lock, so the record command is in
        // force on return.
        applyCommands();
    });
}

void EditPlaybackContext::stopAndFinishRecording()
{
    postCommand ({ Command::Type::stop });
    withCallbackLocked ([this]
    {
        applyCommands();
        numCapturing = 0;
    });

    // Reached only after the lock is released with an empty capture list, so no block can still
    // write into a take while its file is finished. The takes themselves live on until
    // clearRecorders.
    for (auto& r : recorders)
    {
        edit.engine.getDeviceManager().getRecorderThread().remove (*r);
        r->finish();
    }
}

// Call after stopAndFinishRecording: the capture list holds raw pointers to these takes. The
// thumbnails are stopped first because that needs each take's file.
void EditPlaybackContext::clearRecorders()
{
    for (auto& r : recorders)
        edit.engine.getRecordingThumbnailManager().stopRecording (r->getFile());

    recorders.clear();
}

WaveRecorder* EditPlaybackContext::findRecorder (const InputDevice& input, EditItemID track) const
{
    for (auto& r : recorders)
        if (r->getSetup().input == &input && r->getSetup().track == track)
            return r.get();

    return nullptr;
}

bool EditPlaybackContext::isRecordingFile (const juce::File& file) const
{
    for (auto& r : recorders)
        if (r->getFile() == file)
            return true;

    return false;
}

// Must run before the play-head advances, because the take is told the edit position of the
// chunk's first sample. The input offset counts within the device block instead: after a loop wrap
// 100 samples in, the offset is 100 while the play-head is back at the loop start.
void EditPlaybackContext::captureInputs (int inputOffset, int numSamples) noexcept
{
    for (int i = 0; i < numCapturing; ++i)
    {
        auto* recorder = capturing[(size_t) i];
        recorder->capture (playhead, recorder->getSetup().input->getSamples (inputOffset), numSamples);
    }
}

void EditPlaybackContext::postCommand (const Command& command)
{
    if (command.type == Command::Type::play || command.type == Command::Type::record || command.type == Command::Type::seek)
    {
        // Set at once, so a caller reading the position or playing state needn't wait for the next
        // block.
        position = command.time;
        readers.expectReads();
    }

    if (command.type == Command::Type::play || command.type == Command::Type::record)
        playing = true;
    else if (command.type == Command::Type::stop)
        playing = false;

    // An AbstractFifo keeps one slot free, so it is full at 31 commands. Draining it here, under
    // the lock, makes room even when no device is running to read it.
    if (commandFifo.getFreeSpace() == 0)
        applyCommandsNow();

    // The write is completed when the scope ends, after the command has been copied in, so the
    // reader never sees a half-filled slot.
    const auto scope = commandFifo.write (1);

    if (scope.blockSize1 > 0)
        commands[(size_t) scope.startIndex1] = command;
}

void EditPlaybackContext::applyCommandsNow()
{
    withCallbackLocked ([this] { applyCommands(); });
}

// The FIFO allows one reader at a time, so this runs either inside processBlock or under the
// callback lock.
void EditPlaybackContext::applyCommands() noexcept
{
    auto sampleRate = rate.load();

    while (commandFifo.getNumReady() > 0)
    {
        Command command;

        {
            // This inner scope ends the read right after the copy, which gives the slot back to
            // the writer.
            const auto scope = commandFifo.read (1);

            if (scope.blockSize1 == 0)
                break;

            command = commands[(size_t) scope.startIndex1];
        }

        switch (command.type)
        {
            case Command::Type::play:
            case Command::Type::record:
                // Seconds become samples at the rate of the latest graph built: 1.5 s at 48 kHz
                // gives 72000.
                playhead = (juce::int64) std::llround (command.time * sampleRate);
                isPlayingNow = true;
                recordingNow = command.type == Command::Type::record;
                recordStartTime = command.recordStart;
                resetPending = notesOffPending = true;
                break;

            case Command::Type::seek:
                playhead = (juce::int64) std::llround (command.time * sampleRate);
                // A seek while stopped needs no reset of its own, because the next play or record
                // command requests one.
                resetPending = isPlayingNow;
                notesOffPending = true;
                break;

            case Command::Type::stop:
                isPlayingNow = recordingNow = false;
                notesOffPending = true;
                break;

            case Command::Type::setLoop:
                // The loop stays in seconds and is converted in each block, so it holds across a
                // change of rate.
                loopStartTime = command.loopStart;
                loopEndTime = command.loopEnd;
                loopingNow = command.looping;
                break;
        }
    }

    position = (double) playhead / sampleRate;
    playing = isPlayingNow;
}

void EditPlaybackContext::adoptPendingGraph() noexcept
{
    if (pendingGraph.load() == nullptr || retireFifo.getFreeSpace() == 0)
        return;   // with the retire FIFO full the old graph plays one more block

    // Between the check above and this exchange the message thread can only put in a newer graph,
    // so next is not null.
    auto* next = pendingGraph.exchange (nullptr);

    // At a new rate the play-head keeps its time: 44100 at 44.1 kHz becomes 48000 at 48 kHz. Only
    // graphs of equal rate take anything over from the old one.
    if (currentGraph != nullptr)
    {
        // The play-head follows a change of rate.
        if (currentGraph->getSampleRate() != next->getSampleRate())
            playhead = (juce::int64) std::llround ((double) playhead * next->getSampleRate() / currentGraph->getSampleRate());
        else
            next->takeRestFrom (*currentGraph);

        const auto scope = retireFifo.write (1);
        retired[(size_t) scope.startIndex1] = currentGraph;
    }

    currentGraph = next;
    // Counted after the old graph is in the FIFO; the release here pairs with the acquire in
    // timerCallback. The load can be relaxed because only this function writes the counter.
    graphsAdopted.store (graphsAdopted.load (std::memory_order_relaxed) + 1, std::memory_order_release);
}

void EditPlaybackContext::processBlock (juce::AudioBuffer<float>& dest, int numSamples) noexcept
{
    // Commands are applied even while suspended, so the queue drains and the position stays
    // current. The clear then makes each early return below silent.
    applyCommands();
    dest.clear (0, numSamples);

    if (suspended.load())
        return;

    adoptPendingGraph();
    auto* graph = currentGraph;
    auto deviceRate = edit.engine.getDeviceManager().getSampleRate();

    // Until a graph made for the device's rate arrives, the context stays silent.
    if (graph == nullptr || (deviceRate > 0.0 && deviceRate != graph->getSampleRate()))
        return;

    if (resetPending)
    {
        graph->reset();
        resetPending = false;
    }

    auto sampleRate = graph->getSampleRate();
    auto loopStart = (juce::int64) std::llround (loopStartTime * sampleRate);
    auto loopEnd = (juce::int64) std::llround (loopEndTime * sampleRate);
    // An empty or reversed loop does not wrap, and playback runs straight on.
    auto wraps = loopingNow && loopEnd > loopStart;
    // The lowest possible sample means no click is forced outside a recording.
    auto clickForcedBefore = recordingNow ? (juce::int64) std::llround (recordStartTime * sampleRate)
                                          : std::numeric_limits<juce::int64>::min();

    // Done once for a graph and loop, and again when either changes.
    if (wraps && isPlayingNow && (graph != prefetchedGraph || prefetchedLoop != juce::Range<juce::int64> (loopStart, loopEnd)))
    {
        prefetchedGraph = graph;
        prefetchedLoop = { loopStart, loopEnd };
        graph->prefetchLoopStart (prefetchedLoop);
    }

    for (int done = 0; done < numSamples;)
    {
        auto chunk = juce::jmin (numSamples - done, graph->getBlockSize());

        // Ends the chunk on the loop end: with the play-head at 47900, a loop end of 48000 and 512
        // samples to fill, this chunk is 100 long and the other 412 follow from the loop start. A
        // play-head already past the loop end is not pulled back.
        if (isPlayingNow && wraps && playhead < loopEnd)
            chunk = (int) juce::jmin ((juce::int64) chunk, loopEnd - playhead);

        // A view into dest rather than a copy, so the graph writes straight to its place in the
        // device block.
        juce::AudioBuffer<float> out (dest.getArrayOfWritePointers(), 2, done, chunk);

        PlaybackGraph::ProcessContext context;
        context.editSample = playhead;
        context.numSamples = chunk;
        context.output = &out;
        context.isPlaying = isPlayingNow;
        // The exchange gives all-notes-off to one chunk only.
        context.allNotesOff = std::exchange (notesOffPending, false);
        context.inputOffset = done;
        context.clickForcedBefore = clickForcedBefore;
        graph->process (context);

        if (isPlayingNow)
        {
            captureInputs (done, chunk);
            playhead += chunk;

            // Sample-exact wrap; MIDI hears all-notes-off at the loop start.
            if (wraps && playhead == loopEnd)
            {
                playhead = loopStart;
                notesOffPending = true;
            }
        }

        done += chunk;
    }

    position = (double) playhead / sampleRate;
}

//==============================================================================
void EditPlaybackContext::timerCallback()
{
    // Read before the FIFO: every graph given back by the adoptions counted here is then in it.
    const auto allAdopted = graphsAdopted.load (std::memory_order_acquire) == graphsHandedOver;

    while (retireFifo.getNumReady() > 0)
    {
        PlaybackGraph* graph = nullptr;

        {
            const auto scope = retireFifo.read (1);
            graph = retired[(size_t) scope.startIndex1];
        }

        std::unique_ptr<PlaybackGraph> retiredGraph (graph);
    }

    // Without a running device nothing is taken: look now and then, for the device may start.
    const auto interval = allAdopted ? 0
                        : edit.engine.getDeviceManager().getBlockSize() > 0 ? retireIntervalMs : idleRetireIntervalMs;

    // The timer stops once each published graph has been adopted. Otherwise it is restarted only
    // for a new interval, so a steady one keeps its rhythm.
    if (interval == 0)
        stopTimer();
    else if (getTimerInterval() != interval)
        startTimer (interval);
}

void EditPlaybackContext::handleAsyncUpdate()
{
    rebuildGraph();
}

// Property is null when children were added, removed or moved. Walking up the parents keeps
// everything beneath the transport, click and bus-name trees from causing a rebuild.
bool EditPlaybackContext::affectsGraph (const juce::ValueTree& tree, const juce::Identifier* property) const
{
    for (auto t = tree; t.isValid(); t = t.getParent())
        if (t.hasType (IDs::TRANSPORT) || t.hasType (IDs::CLICKTRACK) || t.hasType (IDs::AUXBUSNAMES))
            return false;

    if (property == nullptr)
        return true;

    // What the graph reads live: mute, solo and every plug-in parameter.
    if (tree.hasType (IDs::TRACK) || tree.hasType (IDs::MARKERTRACK))
        return *property != IDs::mute && *property != IDs::solo && *property != IDs::name && *property != IDs::colour;

    // Other plug-in properties, such as a parameter being dragged, leave the graph alone.
    if (tree.hasType (IDs::PLUGIN))
        return *property == IDs::enabled || *property == IDs::busNumber || *property == IDs::type;

    // The root's ID counter changes without altering what is heard; whatever else gets this far
    // rebuilds.
    return ! (tree == editState && *property == IDs::nextID);
}

void EditPlaybackContext::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (affectsGraph (tree, &property))
        triggerAsyncUpdate();
}

void EditPlaybackContext::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    // The parent is tested, not the child, so a change inside the transport tree is ignored.
    if (affectsGraph (parent, nullptr))
        triggerAsyncUpdate();
}

void EditPlaybackContext::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    if (affectsGraph (parent, nullptr))
        triggerAsyncUpdate();
}

void EditPlaybackContext::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (affectsGraph (parent, nullptr))
        triggerAsyncUpdate();
}

} // namespace qm::eng
