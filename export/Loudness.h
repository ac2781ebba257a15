#pragma once

#include "export/LoudnessStats.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace qm
{

/** Integrated loudness, true peak and highest short-term loudness of the first two channels;
    samples that are not finite numbers count as 0. */
LoudnessStats measureLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate);

/** measureLoudness with the buffer read in segments of the given length (made whole multiples of
    3 s) where it would use 15 s: the results are the same. */
LoudnessStats measureLoudnessInSegmentsForTesting (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                   double segmentSeconds);

/** Brings the buffer to the target integrated loudness (within 0.1 LU wherever the limiter can
    make it that loud, otherwise about as loud as it can), keeping its true peak at or under the
    ceiling with the limiter. Samples that are not finite numbers become 0 first. Silent or too
    short audio comes back otherwise unchanged. When resultLoudness is given it receives
    measureLoudness of the returned buffer, mostly from work already done. */
juce::AudioBuffer<float> normaliseLoudness (juce::AudioBuffer<float> input, double sampleRate,
                                            double targetLufs, double ceilingDbtp,
                                            LoudnessStats* resultLoudness = nullptr);

/** Runs the built-in limiter over the whole buffer in place, with its delay removed. */
void applyLimiter (juce::AudioBuffer<float>& buffer, double sampleRate, double ceilingDb);

/** When the buffer's samples go over full scale, limits it so its true peak ends just under
    0 dBTP and returns the notice for the user; otherwise leaves it alone and returns nothing. When
    finalLoudness is given it receives measureLoudness of the returned buffer if the limiting measured
    exactly that on the way, and stays empty otherwise. */
juce::String protectFromClipping (juce::AudioBuffer<float>& buffer, double sampleRate,
                                  std::optional<LoudnessStats>* finalLoudness = nullptr);

/** Replaces every sample that is not a finite number with 0; returns how many were replaced. One
    NaN would otherwise stay in libebur128's filters for the rest of a measurement. */
int zeroNonFinite (juce::AudioBuffer<float>& buffer) noexcept;

/** Largest sample magnitude over all channels. */
float samplePeak (const juce::AudioBuffer<float>& buffer) noexcept;

} // namespace qm
