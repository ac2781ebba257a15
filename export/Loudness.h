#pragma once

#include "export/LoudnessStats.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace qm
{

/** Integrated loudness, true peak and highest short-term loudness of the first two channels. */
LoudnessStats measureLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate);

/** Brings the buffer to the target integrated loudness, keeping its true peak at or under the
    ceiling with the limiter. Silent or too short audio comes back unchanged. When resultLoudness
    is given it receives measureLoudness of the returned buffer, mostly from work already done. */
juce::AudioBuffer<float> normaliseLoudness (juce::AudioBuffer<float> input, double sampleRate,
                                            double targetLufs, double ceilingDbtp,
                                            LoudnessStats* resultLoudness = nullptr);

/** Runs the built-in limiter over the whole buffer in place, with its delay removed. */
void applyLimiter (juce::AudioBuffer<float>& buffer, double sampleRate, double ceilingDb);

/** When the buffer's samples go over full scale, limits it so its true peak ends just under
    0 dBTP and returns the notice for the user; otherwise leaves it alone and returns nothing. */
juce::String protectFromClipping (juce::AudioBuffer<float>& buffer, double sampleRate);

/** Largest sample magnitude over all channels. */
float samplePeak (const juce::AudioBuffer<float>& buffer) noexcept;

} // namespace qm
