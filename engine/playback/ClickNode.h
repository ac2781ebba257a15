// Engine internal: a part of the playback graph.
#pragma once

#include "engine/playback/BlockContext.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace qm::eng
{

/** Engine internal: the click, added after the master of a live graph. A short tick sounds at every
    beat (higher and louder on bar starts when bars are emphasised), scaled by the click gain, while
    the transport plays with the click on, and before the record start during a count-in whatever the
    click flag. Beat time b goes into the block that carries play-head b + latency, so the click sounds
    with the music it belongs to. Settings may change from any thread. */
class ClickNode
{
public:
    ClickNode (double sampleRate, double bpm, int beatsPerBar, int graphLatency);

    void setSettings (bool enabled, bool emphasiseBars, float gain) noexcept;

    /** Adds the ticks of the block to the output's two channels. Beats before forcedBefore (a
        timeline sample) sound even with the click off. */
    void process (const BlockContext&, juce::AudioBuffer<float>& output, juce::int64 forcedBefore) noexcept;

private:
    juce::int64 beatStart (juce::int64 beat) const noexcept;

    const double samplesPerBeat;
    const int beatsPerBar, latency, tickLength;
    std::vector<float> tick, accentTick;
    std::atomic<bool> enabled { false }, emphasiseBars { false };
    std::atomic<float> gain { 0.5f };
};

} // namespace qm::eng
