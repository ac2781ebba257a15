#pragma once

#include "engine/playback/LatencyDelay.h"
#include "engine/playback/SincResampler.h"
#include "engine/plugins/Plugin.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

namespace qm::eng
{

class AuxSendPlugin;
class LiveClipReader;

/** One immutable snapshot of an edit for playback or rendering, made by GraphBuilder on the message
    thread. Processing reads every clip at the play-head time, runs clip chains, track chains with
    their MIDI, sends and returns, mute and solo, the master chain and the master volume, and lines
    every path up by delays so that all of them carry the same latency (getLatencySamples). The
    output of a block read at play-head sample s belongs to the timeline at s - latency.
    process never allocates; the graph is destroyed on the message thread. */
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
    };

    ~PlaybackGraph() override;

    void process (const ProcessContext&) noexcept;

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

    //==============================================================================
    // The parts GraphBuilder assembles.
    struct MidiEvent
    {
        juce::int64 sample;
        juce::MidiMessage message;
    };

    /** One place in a chain: a plug-in, a send tap or a return. */
    struct Step
    {
        enum class Kind { plugin, send, ret };

        Kind kind = Kind::plugin;
        Plugin::Ptr plugin;
        int latency = 0;
        LatencyDelay bypassDelay;           // a disabled plug-in still delays by its latency
        AuxSendPlugin* send = nullptr;
        int bus = -1;
        int tapLatency = 0;                 // send: the latency of the signal at the tap
        LatencyDelay tapDelay;              // send: lines the tap up with the bus
        LatencyDelay ownDelay, busDelay;    // return: lines the track and the bus up
        juce::AudioBuffer<float> scratch;   // send and return: the tapped or returned signal
    };

    struct ClipNode
    {
        juce::int64 startSample = 0, endSample = 0, activeEnd = 0;
        double startExact = 0.0, endExact = 0.0;
        double ratio = 1.0, sourceOffset = 0.0;     // source position = (s - startExact) * ratio + sourceOffset
        juce::int64 sourceOffsetSamples = 0;        // same-rate reading
        bool resample = false;
        float gain = 1.0f;
        double fadeInSamples = 0.0, fadeOutSamples = 0.0;
        std::shared_ptr<juce::AudioFormatReader> reader;
        LiveClipReader* liveReader = nullptr;       // the reader, when it plays live
        std::shared_ptr<const SincResampler> resampler;
        juce::AudioBuffer<float> sourceScratch, buffer;
        std::vector<Step> chain;
        LatencyDelay alignDelay;
        MidiMessageArray midi;
    };

    struct TrackNode
    {
        juce::ValueTree state;
        std::vector<std::unique_ptr<ClipNode>> clips;
        std::vector<MidiEvent> midiEvents;
        int midiDelay = 0;
        MidiMessageArray midi;
        std::vector<Step> chain;
        juce::AudioBuffer<float> buffer;
        bool isReturnBus = false;
        std::atomic<bool> muted { false }, soloed { false };
        float muteGain = 1.0f;
        std::vector<float> muteRamp;
        int outputLatency = 0;
        LatencyDelay outputDelay;
    };

private:
    friend class GraphBuilder;

    PlaybackGraph (const juce::ValueTree& editState, double sampleRate, int blockSize);

    /** Adds the clip's block to the track (or writes it, when nothing has yet); false when the clip is silent here. */
    bool processClip (ClipNode&, const ProcessContext&, juce::AudioBuffer<float>& trackBuffer, bool trackIsUnwritten) noexcept;
    void fillClip (ClipNode&, juce::AudioBuffer<float>& dest, juce::int64 from, int numSamples) noexcept;
    static void readSpan (juce::AudioFormatReader&, juce::AudioBuffer<float>&, int destStart, int num,
                          juce::int64 sourceStart) noexcept;
    void readClipSource (ClipNode&, juce::AudioBuffer<float>& dest, juce::int64 from, int destStart, int num) noexcept;
    void applyClipGain (ClipNode&, juce::AudioBuffer<float>& dest, juce::int64 from, int destStart, int num) noexcept;
    void fillTrackMidi (TrackNode&, const ProcessContext&) noexcept;
    void processTrack (TrackNode&, const ProcessContext&) noexcept;
    void runChain (std::vector<Step>&, juce::AudioBuffer<float>&, MidiMessageArray&, const ProcessContext&,
                   const float* muteRamp) noexcept;
    bool isSilenced (const TrackNode&) const noexcept;
    /** Fills the track's mute ramp for this block; false when it would be all ones. */
    bool updateMuteRamp (TrackNode&, int numSamples) noexcept;
    void updateSoloState();

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    juce::ValueTree editState;
    const double sampleRate;
    const int blockSize;
    int latency = 0;

    std::vector<std::unique_ptr<TrackNode>> tracks;     // tracks without returns first, then return-bus tracks
    std::vector<juce::AudioBuffer<float>> buses;
    std::vector<Step> masterChain;
    juce::AudioBuffer<float> masterBuffer;
    MidiMessageArray masterMidi;
    std::atomic<bool> anySoloed { false };
    juce::ReferenceCountedArray<Plugin> plugins;

    JUCE_DECLARE_NON_COPYABLE (PlaybackGraph)
};

} // namespace qm::eng
