#pragma once

#include "drums/KitSamples.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qm
{
    /** Voice shapes for the generators in drums::. */
    struct KickShape    { double startHz, endHz, pitchDecay, ampDecay, click, drive; };
    struct SnareShape   { double toneHz, toneDecay, noiseDecay, noiseHighPassHz, noiseMix; };
    struct MetalShape   { double decay, filterHz, noise, pitchScale, level, secondDecay; };
}

namespace qm::drums
{
    /** (id, display name) of the three synthesised kits, in menu order. */
    std::vector<std::pair<juce::String, juce::String>> builtInKits();

    /** The folder's name for a "folder:" id, the built-in kit's name, else "Classic machine". */
    juce::String kitDisplayName (const juce::String& kitId);

    /** The synthesised kit for a built-in id; any other id gives the classic kit, named "classic". */
    std::shared_ptr<KitSamples> buildSynthKit (const juce::String& kitId, double sampleRate);

    /** Voice generators. Every call owns its noise, filters and phases, so the same arguments always
        give the same samples. */
    using SampleFunction = std::function<float (double seconds, int index)>;

    /** Renders max(16, round(rate x seconds)) samples, normalises them to `peak` and fades the last 4 ms. */
    juce::AudioBuffer<float> renderVoice (double sampleRate, double seconds, float peak, const SampleFunction&);

    /** Linear congruential noise in [-1, 1). */
    float nextNoise (std::uint32_t& state) noexcept;

    juce::AudioBuffer<float> kick  (double sampleRate, const KickShape&);
    juce::AudioBuffer<float> snare (double sampleRate, const SnareShape&);
    juce::AudioBuffer<float> rim   (double sampleRate, double pitch);
    juce::AudioBuffer<float> clap  (double sampleRate, double decay);
    juce::AudioBuffer<float> metal (double sampleRate, const MetalShape&, std::uint32_t seed);
    juce::AudioBuffer<float> tom   (double sampleRate, double hz, double decay, double noiseAmount);
    juce::AudioBuffer<float> ride  (double sampleRate, double decay, double pitch);
}
