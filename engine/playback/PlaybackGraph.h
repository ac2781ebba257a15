// Engine internal: program code plays through TransportControl and renders through Renderer.
#pragma once

#include "engine/playback/ClickNode.h"
#include "engine/playback/RenderWorkers.h"
#include "engine/playback/TrackNode.h"

namespace qm::eng
{

/** One immutable snapshot of an edit for playback or rendering, made by GraphBuilder on the message
    thread. It runs its track nodes in order (tracks without returns first, so every bus is complete
    before a return reads it), sums them into the master, runs the master chain and the master volume, then adds the click.
    Every path carries the same latency (getLatencySamples): the output of a block read at play-head
    sample s belongs to the timeline at s - latency. process never allocates; the graph is destroyed
    on the message thread. Mute and solo are followed live from the edit's tree.
    An offline render may process the tracks without returns on several threads and some blocks
    ahead (setRenderThreads); everything whose result depends on order (the buses, the returns,
    the master) stays on the calling thread, block by block, so the output is the same bit for bit.
    Live graphs never do. */
class PlaybackGraph : private juce::ValueTree::Listener
{
public:
    struct ProcessContext
    {
        juce::int64 editSample = 0;         // play-head position of the block's first sample
        int numSamples = 0;                 // at most the block size
        juce::AudioBuffer<float>* output = nullptr;    // two channels, overwritten from sample 0
        bool isPlaying = true;              // false: clips and MIDI are silent, the chains still run
        bool isRendering = false;
        bool allNotesOff = false;           // start, seek, loop wrap or stop
        int inputOffset = 0;                // where this block starts in the wave inputs' buffers
        /** Timeline sample before which click beats sound even with the click off (a count-in). */
        juce::int64 clickForcedBefore = std::numeric_limits<juce::int64>::min();
    };

    /** What the builder hands over. */
    struct Parts
    {
        std::vector<std::unique_ptr<TrackNode>> tracks;     // in processing order
        int numBuses = 0;
        PluginChain masterChain;
        int latency = 0;
        juce::ReferenceCountedArray<Plugin> plugins;        // every plug-in the graph runs
        std::unique_ptr<ClickNode> click;                   // live graphs only
    };

    PlaybackGraph (const juce::ValueTree& editState, double sampleRate, int blockSize, Parts);
    ~PlaybackGraph() override;

    void process (const ProcessContext&) noexcept;

    /** Offline renders only: processes the tracks that read no bus on this many threads in all,
        the calling thread among them, with workers that live until the graph goes or this is
        called again; 1 is one thread. Those tracks then run up to blocksAhead blocks ahead of the
        play-head, on the assumption that blocks follow each other (they are processed afresh
        where one does not). Call before processing, from the thread that processes. */
    void setRenderThreads (int numThreads);

    /** Audio thread, as this graph replaces previous (same rate): see TrackNode::takeRestFrom. */
    void takeRestFrom (const PlaybackGraph& previous) noexcept;
    /** Resets every plug-in and empties every delay (transport start, seeks, around renders). */
    void reset() noexcept;

    /** Live playback: has each clip in the loop read ahead where the loop will wrap to, so that no
        sample goes missing at the wrap. */
    void prefetchLoopStart (juce::Range<juce::int64> loop) noexcept;

    double getSampleRate() const noexcept       { return sampleRate; }
    int getBlockSize() const noexcept           { return blockSize; }
    int getLatencySamples() const noexcept      { return latency; }

    /** Every plug-in the graph runs (it holds a reference to each). */
    const juce::ReferenceCountedArray<Plugin>& getPlugins() const noexcept     { return plugins; }

private:
    void processTracksInParallel (const BlockContext&) noexcept;
    /** Processes the tracks without returns for the blocks from this one on, on every thread. */
    void processAhead (const BlockContext& first) noexcept;
    void addToMaster (const TrackNode&, int numSamples) noexcept;
    void updateSoloState();
    void updateClickSettings();
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    juce::ValueTree editState;
    const double sampleRate;
    const int blockSize;
    const int latency;

    std::vector<std::unique_ptr<TrackNode>> tracks;
    AuxBuses buses;
    PluginChain masterChain;
    juce::AudioBuffer<float> masterBuffer;
    MidiMessageArray masterMidi;
    std::atomic<bool> anySoloed { false };
    juce::ReferenceCountedArray<Plugin> plugins;
    std::unique_ptr<ClickNode> click;
    int numPlainTracks = 0;                     // the tracks without returns, first in tracks

    // Offline renders on several threads: the tracks without returns keep their outputs for this
    // many blocks ahead. Each round wakes the workers through the kernel, which costs more CPU
    // than the slots' memory (a quarter of a megabyte a track at 512 samples) does.
    static constexpr int blocksAhead = 64;
    juce::int64 aheadStart = 0;
    int aheadCount = 0, aheadNext = 0;

    // Last, so the workers stop before anything they use goes.
    std::unique_ptr<RenderWorkers> workers;

    JUCE_DECLARE_NON_COPYABLE (PlaybackGraph)
};

} // namespace qm::eng
