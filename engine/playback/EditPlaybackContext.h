#pragma once

#include "engine/playback/PlaybackGraph.h"
#include "engine/playback/ReaderPool.h"
#include "engine/playback/WaveRecorder.h"

namespace qm::eng
{

class Edit;
class InputDevice;
class TransportControl;

/** An edit's playback while it is allocated: the live graph, the play-head and the hand-over between
    the message thread and the audio thread. Commands arrive through a single-producer FIFO read at the
    start of each block; what the message thread reads back (position, playing) comes through atomics.
    New graphs are handed over through an atomic pointer; the audio thread retires the old ones into a
    FIFO that a message-thread timer empties, so plug-ins are never released on the audio thread. The
    timer runs from a hand-over until the audio thread has taken every graph handed over. */
class EditPlaybackContext : private juce::Timer,
                            private juce::AsyncUpdater,
                            private juce::ValueTree::Listener
{
public:
    explicit EditPlaybackContext (TransportControl&);
    ~EditPlaybackContext() override;

    Edit& edit;
    TransportControl& transport;

    /** Builds a graph at the device's rate and block size (48 kHz and 512 without a device),
        initialising its plug-ins, and hands it to the audio thread. */
    void rebuildGraph();
    /** Schedules a coalesced rebuild. */
    void rebuildGraphAsync()                        { triggerAsyncUpdate(); }
    /** The device's setup changed: a recording stops when the device, its rate or block size changed
        or a recorded input was turned off; the graph is rebuilt. */
    void deviceChanged();
    /** The device stopped (or went away): a recording stops. */
    void deviceStopped();

    /** Stops using the graph (no block is in flight when this returns), for renders. */
    void suspend();
    /** True from suspend until resume: a render holds the plug-ins. */
    bool isSuspended() const noexcept               { return suspended.load(); }
    /** Rebuilds for the live rate and plays on; plug-ins are reset before the next block. */
    void resume();

    ReaderPool& getReadersForTesting() noexcept     { return readers; }
    /** Whether the timer that releases given-back graphs runs. */
    bool isRetiringForTesting() const               { return isTimerRunning(); }

    int getLatencySamples() const noexcept          { return latency.load(); }
    double getSampleRate() const noexcept           { return rate.load(); }

    struct Command
    {
        enum class Type { play, record, stop, seek, setLoop };

        Type type = Type::stop;
        double time = 0.0;
        double recordStart = 0.0;           // record: the play-head starts at time, the take at recordStart
        double loopStart = 0.0, loopEnd = 0.0;
        bool looping = false;
    };

    /** Message thread: queued for the start of the next block. */
    void postCommand (const Command&);
    /** Applies queued commands now, under the callback lock, so they have taken effect on return. */
    void applyCommandsNow();

    double getPosition() const noexcept             { return position.load(); }
    bool isPlaying() const noexcept                 { return playing.load(); }

    //==============================================================================
    /** Message thread: hands the takes to the audio thread and starts the play-head with the record
        command, both under the callback lock. */
    void startRecording (std::vector<std::unique_ptr<WaveRecorder>>, const Command&);
    /** Message thread: stops the play-head and lets go of the takes under the callback lock, so no
        block writes into them once this returns; then finishes their files. */
    void stopAndFinishRecording();
    /** The takes of the current (or just stopped) recording, until clearRecorders. */
    const std::vector<std::unique_ptr<WaveRecorder>>& getRecorders() const noexcept    { return recorders; }
    void clearRecorders();
    /** The take of an input onto a track, or null. */
    WaveRecorder* findRecorder (const InputDevice&, EditItemID track) const;
    bool isRecordingFile (const juce::File&) const;

    /** Audio thread (or the message thread while no device runs): overwrites numSamples of two channels. */
    void processBlock (juce::AudioBuffer<float>& dest, int numSamples) noexcept;

private:
    void applyCommands() noexcept;
    void adoptPendingGraph() noexcept;
    void publishGraph (std::unique_ptr<PlaybackGraph>);
    void withCallbackLocked (const std::function<void()>&);
    void captureInputs (int inputOffset, int numSamples) noexcept;

    void timerCallback() override;
    void handleAsyncUpdate() override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    bool affectsGraph (const juce::ValueTree&, const juce::Identifier* property) const;

    juce::ValueTree editState;
    ReaderPool readers;

    // Hand-over.
    static constexpr int fifoSize = 32;
    std::atomic<PlaybackGraph*> pendingGraph { nullptr };
    PlaybackGraph* currentGraph = nullptr;              // owned by the audio thread while registered
    juce::AbstractFifo retireFifo { fifoSize };
    std::array<PlaybackGraph*, fifoSize> retired {};
    juce::uint32 graphsHandedOver = 0;                  // message thread: graphs published and not replaced
    std::atomic<juce::uint32> graphsAdopted { 0 };      // counted up by the audio thread after each hand-over
    juce::AbstractFifo commandFifo { fifoSize };
    std::array<Command, fifoSize> commands {};

    // Takes: owned by the message thread, captured into by the audio thread while listed there.
    static constexpr int maxRecorders = 64;
    std::vector<std::unique_ptr<WaveRecorder>> recorders;
    std::array<WaveRecorder*, maxRecorders> capturing {};
    int numCapturing = 0;                               // changed under the callback lock

    // Play-head, owned by the audio thread.
    juce::int64 playhead = 0;
    bool isPlayingNow = false, loopingNow = false, notesOffPending = true, resetPending = true;
    bool recordingNow = false;
    double recordStartTime = 0.0;
    double loopStartTime = 0.0, loopEndTime = 0.0;
    const PlaybackGraph* prefetchedGraph = nullptr;     // the graph and loop the readers read ahead for
    juce::Range<juce::int64> prefetchedLoop;

    std::atomic<bool> suspended { false };
    std::atomic<double> position { 0.0 }, rate { 0.0 };
    std::atomic<bool> playing { false };
    std::atomic<int> latency { 0 };
    int currentBlockSize = 0;       // message thread
    juce::String recordingDevice;   // message thread: the device a recording started on

    JUCE_DECLARE_NON_COPYABLE (EditPlaybackContext)
};

} // namespace qm::eng
