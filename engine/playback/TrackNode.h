// Engine internal: a part of the playback graph.
#pragma once

#include "engine/playback/ClipNode.h"
#include "engine/playback/InputNode.h"

#include <juce_data_structures/juce_data_structures.h>

namespace qm::eng
{

/** Engine internal: one audio track of a playback graph. It sums its clips and monitored inputs, adds its MIDI window
    (delayed as far as its clips are), runs its chain, applies mute and solo with a 5 ms ramp and
    delays its output to line up with the graph's slowest track. Mute and solo are read live (any
    thread may set them); everything else is fixed when the graph is built.

    While playing live, a track with nothing coming in whose chain has put out only silence for as long
    as the chain can hold sound back (PluginChain::getQuietBeforeRest) stops running the chain until
    a clip, an input or a note reaches it again: a song's many silent takes then cost next to nothing. */
class TrackNode
{
public:
    struct MidiEvent
    {
        juce::int64 sample;
        juce::MidiMessage message;
    };

    TrackNode (const juce::ValueTree& trackState, bool isReturnBus, int blockSize);

    const juce::ValueTree& getState() const noexcept    { return state; }
    bool isReturnBus() const noexcept                   { return returnBus; }

    void addClip (std::unique_ptr<ClipNode>);
    void addInput (std::unique_ptr<InputNode>);
    /** The track's notes in absolute samples (any order); the chain hears them delayMidi samples late. */
    void setMidi (std::vector<MidiEvent>, int delaySamples);
    void setChain (PluginChain);
    const PluginChain& getChain() const noexcept        { return chain; }
    /** Delays the track's output by this many samples. */
    void setOutputDelay (int samples);

    void setMuteAndSolo (bool muted, bool soloed) noexcept;
    bool isSoloed() const noexcept                      { return soloed.load (std::memory_order_relaxed); }
    /** Starts the mute ramp at its resting value, so a muted track does not fade out when it starts. */
    void settleMuteGain (bool anySoloed) noexcept;

    /** Writes the track's block into its output buffer (the one BlockContext::heldSlot names). */
    void process (const BlockContext&, AuxBuses&) noexcept;
    /** The output of the block processed last. */
    const juce::AudioBuffer<float>& getOutput() const noexcept  { return outputs[current]; }
    /** The output of the last block processed in this slot (see holdOutputs). */
    const juce::AudioBuffer<float>& getOutput (int slot) const noexcept     { return outputs[(size_t) slot]; }

    void reset() noexcept;

    /** Audio thread, as this node's graph replaces the one that held previous: when previous played
        the same track through the same plug-ins, this node goes on with its quiet count, so that a
        rebuild (a new take, an armed track) does not wake every resting chain. */
    void takeRestFrom (const TrackNode& previous) noexcept;
    bool playsTheSameAs (const TrackNode& other) const noexcept;

    /** Offline renders on several threads: the track keeps the output of up to numSlots blocks, one
        per slot, and its sends keep what they add to the buses until addHeldSends (see
        SendStep::setHeld). So blocks processed ahead need no copies. 0 or 1: one output, sends add
        at once. Allocates: call before processing. */
    void holdOutputs (int numSlots);
    void addHeldSends (AuxBuses& buses, int slot) noexcept      { chain.addHeldSends (buses, slot); }

    /** See ClipNode::prefetchLoopStart. */
    void prefetchLoopStart (juce::Range<juce::int64> loop) noexcept;

private:
    /** The output buffer of a slot, cleared or not as the last block left its own, so that a block
        gives the same samples whichever buffer it is written in. */
    juce::AudioBuffer<float>& useSlot (int slot) noexcept;
    bool isSilenced (bool anySoloed) const noexcept;
    /** Fills the mute ramp for this block; false when it would be all ones. */
    bool updateMuteRamp (const BlockContext&) noexcept;
    void fillMidi (const BlockContext&) noexcept;
    /** After a block with nothing coming in: counts how long the chain has been quiet and rests it. */
    void noteQuietOutput (const juce::AudioBuffer<float>&, const BlockContext&) noexcept;

    const juce::ValueTree state;
    const bool returnBus;
    std::vector<std::unique_ptr<ClipNode>> clips;
    std::vector<std::unique_ptr<InputNode>> inputs;
    std::vector<MidiEvent> midiEvents;
    int midiDelay = 0;
    MidiMessageArray midi;
    PluginChain chain;
    std::vector<juce::AudioBuffer<float>> outputs;
    size_t current = 0;
    std::atomic<bool> muted { false }, soloed { false };
    float muteGain = 1.0f;
    std::vector<float> muteRamp;
    LatencyDelay outputDelay;
    double quietBeforeRest = -1.0;
    int chainLatency = 0;
    juce::int64 quietSamples = 0;
    bool resting = false;

    JUCE_DECLARE_NON_COPYABLE (TrackNode)
};

} // namespace qm::eng
