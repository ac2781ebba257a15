/*
 * Mixes a short tick into the output at the beats, from two shapes computed at construction, so
 * playing only scales and adds. process moves the block back by the latency, then walks from the
 * first beat whose tick could still be ringing to the block's end. A tick split over blocks needs
 * no stored state, since its position follows from the beat number.
 */
#include "engine/playback/ClickNode.h"

namespace qm::eng
{

namespace
{
    constexpr double tickSeconds = 0.015;

    std::vector<float> makeTick (double rate, int length, double frequency, float level)
    {
        // A decaying cosine: full level on its first sample, so the onset is exact.
        std::vector<float> t ((size_t) length);

        for (int i = 0; i < length; ++i)
            t[(size_t) i] = level * (float) (std::cos (juce::MathConstants<double>::twoPi * frequency * i / rate)
                                             * std::exp (-5.0 * i / length));

        return t;
    }
}

// At 120 bpm and 48000 Hz a beat is 24000 samples and a tick 720. The tick shapes use tickLength,
// so it must stay declared before them.
ClickNode::ClickNode (double rate, double bpm, int numerator, int graphLatency)
    : samplesPerBeat (60.0 / juce::jmax (1.0, bpm) * rate), beatsPerBar (juce::jmax (1, numerator)),
      latency (graphLatency), tickLength (juce::jmax (1, juce::roundToInt (tickSeconds * rate))),
      tick (makeTick (rate, tickLength, 1000.0, 0.6f)), accentTick (makeTick (rate, tickLength, 1500.0, 1.0f))
{
}

void ClickNode::setSettings (bool isEnabled, bool shouldEmphasiseBars, float newGain) noexcept
{
    enabled = isEnabled;
    emphasiseBars = shouldEmphasiseBars;
    gain = newGain;
}

juce::int64 ClickNode::beatStart (juce::int64 beat) const noexcept
{
    // Rounded from the beat number, not summed, so errors don't build up: at 130 bpm and 48000 Hz
    // beat 4 is at 88615, while four rounded beats would give 88616.
    return (juce::int64) std::llround ((double) beat * samplesPerBeat);
}

void ClickNode::process (const BlockContext& block, juce::AudioBuffer<float>& output, juce::int64 forcedBefore) noexcept
{
    if (! block.isPlaying)
        return;

    auto on = enabled.load (std::memory_order_relaxed);
    auto from = block.editSample - latency, to = from + block.numSamples;

    // With the click off, a tick begun just before forcedBefore may still ring for tickLength
    // samples, so the block is skipped only after that.
    if (! on && forcedBefore <= from - tickLength)
        return;

    auto level = gain.load (std::memory_order_relaxed);
    auto accents = emphasiseBars.load (std::memory_order_relaxed);
    auto firstBeat = (juce::int64) std::floor ((double) (from - tickLength) / samplesPerBeat);

    for (auto beat = firstBeat;; ++beat)
    {
        auto onset = beatStart (beat);

        if (onset >= to)
            break;

        if (onset + tickLength <= from || (! on && onset >= forcedBefore))
            continue;

        // The second modulo handles beats before zero: with 4 beats per bar, beat -1 gives 3 and
        // beat -4 gives 0, a bar start.
        auto isBarStart = accents && (beat % beatsPerBar + beatsPerBar) % beatsPerBar == 0;
        auto& shape = isBarStart ? accentTick : tick;
        auto a = juce::jmax (from, onset), b = juce::jmin (to, onset + tickLength);

        for (int ch = 0; ch < juce::jmin (2, output.getNumChannels()); ++ch)
            juce::FloatVectorOperations::addWithMultiply (output.getWritePointer (ch, (int) (a - from)),
                                                          shape.data() + (a - onset), level, (int) (b - a));
    }
}

} // namespace qm::eng
