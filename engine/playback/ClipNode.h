// Engine internal: a part of the playback graph.
#pragma once

#include "engine/playback/LatencyDelay.h"
#include "engine/playback/PluginChain.h"
#include "engine/playback/SincResampler.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace qm::eng
{

class LiveClipReader;

/** Engine internal: one audio clip of a track in a playback graph. It reads its source at the
    play-head time (resampling when the file's rate differs), applies the clip gain and linear fades,
    runs the clip's own chain and delays its output to line up with the track's other clips. */
class ClipNode
{
public:
    /** Where the clip lies, in seconds, and how it sounds. */
    struct Placement
    {
        double start = 0.0, end = 0.0, offset = 0.0;
        float gain = 1.0f;
        double fadeIn = 0.0, fadeOut = 0.0;
    };

    /** Reader may be null (the clip is then silent). */
    ClipNode (const Placement&, std::shared_ptr<juce::AudioFormatReader>, double sampleRate, int blockSize, PluginChain);

    /** The latency of the clip's own chain. */
    int getChainLatency() const noexcept                { return chain.getLatency(); }

    /** Lines the clip up with the track's slowest clip chain; the clip keeps sounding for that and
        for its chain's tail after its end. */
    void align (int trackClipLatency, double tailSamples);

    /** Adds the clip's block to the track buffer (or writes it, when nothing has written the track
        yet); false when the clip is silent here. */
    bool process (const BlockContext&, AuxBuses&, juce::AudioBuffer<float>& trackBuffer, bool trackIsUnwritten) noexcept;

    void reset() noexcept;

    /** Live playback: has the reader read ahead where the clip will first read after a wrap to the
        loop's start, so no sample goes missing there. */
    void prefetchLoopStart (juce::Range<juce::int64> loop) noexcept;

private:
    void fill (juce::AudioBuffer<float>& dest, juce::int64 from, int numSamples) noexcept;
    void readSource (juce::AudioBuffer<float>& dest, juce::int64 from, int destStart, int num) noexcept;
    void applyGain (juce::AudioBuffer<float>& dest, juce::int64 from, int destStart, int num) noexcept;

    juce::int64 startSample = 0, endSample = 0, activeEnd = 0;
    double startExact = 0.0, endExact = 0.0;
    double ratio = 1.0, sourceOffset = 0.0;     // source position = (s - startExact) * ratio + sourceOffset
    juce::int64 sourceOffsetSamples = 0;        // same-rate reading
    bool resample = false;
    bool sourceIsFinite = false;                // no NaN or infinity to clear from what the reader gives
    float gain = 1.0f;
    double fadeInSamples = 0.0, fadeOutSamples = 0.0;
    std::shared_ptr<juce::AudioFormatReader> reader;
    LiveClipReader* liveReader = nullptr;       // the reader, when it plays live
    std::shared_ptr<const SincResampler> resampler;
    juce::AudioBuffer<float> sourceScratch, buffer;
    juce::int64 scratchStart = 0;               // source index of sourceScratch's first sample
    int scratchValid = 0;                       // how many samples from there hold the source
    PluginChain chain;
    LatencyDelay alignDelay;
    MidiMessageArray midi;

    JUCE_DECLARE_NON_COPYABLE (ClipNode)
};

} // namespace qm::eng
